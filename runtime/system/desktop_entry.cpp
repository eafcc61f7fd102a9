/*
 * Builds and edits desktop entry text purely in memory; reading and writing the files is left to
 * the caller. Exec values pass through two layers of escaping, argument quoting and then
 * string-value escaping, whereas icon and window class need just the second. The mimeapps edit
 * copies its input line by line into a new string and sets one association on the way.
 */
#include "system/desktop_entry.hpp"

#include <fmt/format.h>

namespace runtime::system {

namespace {

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\nb\n" gives a and b.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text = text.substr(end + 1);
    }
    return lines;
}

bool is_section_header(std::string_view line)
{
    return line.starts_with('[');
}

} // namespace

Result<std::string> quote_exec_argument(std::string_view argument)
{
    // The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and be
    // refused as control characters.
    for (char c : argument)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return fail(fmt::format("Cannot write a control character into a desktop entry: {}", argument));
    // Quotes only where the format needs them: launchers that split Exec at blanks and
    // know no quoting (xdg-open without a desktop environment) take a quoted program path
    // for a program named with its quotes, and fail.
    bool const quoted = argument.empty() || argument.find_first_of(reserved_exec_characters) != std::string_view::npos;
    // a$b holds a reserved character, becomes "a\$b" here and leaves as "a\\$b"; 50% needs no
    // quotes and becomes 50%%.
    std::string text = quoted ? "\"" : "";
    for (char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            text += '\\';
        if (c == '%')
            text += '%';
        text += c;
    }
    if (quoted)
        text += '"';
    // The Exec key is a string value as well, whose own escaping turns every backslash
    // into two before the quoting rules above are applied by the reader.
    return escape_string_value(text);
}

Result<std::string> exec_line(std::vector<std::string> const& argv, std::string_view field_code)
{
    std::string line;
    for (auto const& argument : argv) {
        if (!line.empty())
            line += ' ';
        line += TRY(quote_exec_argument(argument));
    }
    if (!field_code.empty()) {
        // The field code goes in unquoted, since quoting would turn %u into the literal %%u.
        line += ' ';
        line += field_code;
    }
    return line;
}

std::string escape_string_value(std::string_view value)
{
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string icon_line(std::string_view icon)
{
    if (icon.empty())
        return {};
    return fmt::format("Icon={}\n", escape_string_value(icon));
}

std::string startup_wm_class_line(std::string_view window_class)
{
    if (window_class.empty())
        return {};
    return fmt::format("StartupWMClass={}\n", escape_string_value(window_class));
}

std::vector<std::string> mime_types_of(std::string_view desktop_entry)
{
    std::vector<std::string> types;
    for (auto line : split_lines(desktop_entry)) {
        if (!line.starts_with("MimeType="))
            continue;
        auto list = line.substr(9);
        while (!list.empty()) {
            auto end = list.find(';');
            auto type = list.substr(0, end);
            // Empty items are skipped: a/b;;c/d; gives a/b and c/d.
            if (!type.empty())
                types.emplace_back(type);
            if (end == std::string_view::npos)
                break;
            list = list.substr(end + 1);
        }
    }
    return types;
}

std::string with_default_application(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_id)
{
    auto const section = std::string_view("[Default Applications]");
    auto const entry = fmt::format("{}={};\n", mime_type, desktop_id);

    std::string result;
    bool in_section = false;
    bool written = false;
    // Where a missing entry goes: after the section's last non-blank line.
    std::size_t insert_at = 0;
    // Runs before the next header is copied and once at the end, while insert_at still lies inside
    // the section. After an entry has been written it does nothing, so a repeated section gets no
    // second one.
    auto finish_section = [&] {
        if (in_section && !written) {
            result.insert(insert_at, entry);
            written = true;
        }
    };
    for (auto line : split_lines(mimeapps)) {
        if (is_section_header(line)) {
            finish_section();
            in_section = line == section;
        } else if (in_section) {
            auto equals = line.find('=');
            if (equals != std::string_view::npos && line.substr(0, equals) == mime_type) {
                // The first match is replaced by the new entry; later ones for the same type are
                // dropped, also in a repeated section.
                if (!written)
                    result += entry;
                written = true;
                insert_at = result.size();
                continue;
            }
        }
        result += line;
        result += '\n';
        // The header line counts too, so in an empty section the entry lands right under it.
        if (in_section && !line.empty())
            insert_at = result.size();
    }
    finish_section();
    if (!written) {
        // Each copied line ended in a newline, so one more makes the blank line before the new
        // section.
        if (!result.empty() && !result.ends_with("\n\n"))
            result += '\n';
        result += fmt::format("{}\n{}", section, entry);
    }
    return result;
}

} // namespace runtime::system
