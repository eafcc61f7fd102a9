#include "download_manager/file_name.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velk::downloads {

namespace {

bool is_replaced(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':';
}

// The UTF-8 length of a control character at the start of `text` that is not ASCII (0
// for none): the C1 controls and the bidirectional marks, embeddings, overrides and
// isolates, which make a name show other than it is ("\u202etxt.exe" shows as "exe.txt").
std::size_t wide_control_length(std::string_view text)
{
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return 2; // U+0080 to U+009F
    if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C)
        return 2; // U+061C ARABIC LETTER MARK
    if (text.size() < 3 || byte(0) != 0xE2)
        return 0;
    if (byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE)))
        return 3; // U+200E, U+200F, U+202A to U+202E
    if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9)
        return 3; // U+2066 to U+2069
    return 0;
}

bool is_continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string cut_on_boundary(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    while (end > 0 && is_continuation(text[end]))
        --end;
    return std::string(text.substr(0, end));
}

NameParts split_name(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return { std::string(name), std::nullopt };
    return { std::string(name.substr(0, dot)), std::string(name.substr(dot + 1)) };
}

std::string sanitize_filename(std::string_view proposed)
{
    std::string replaced;
    replaced.reserve(proposed.size());
    for (std::size_t i = 0; i < proposed.size();) {
        if (auto length = wide_control_length(proposed.substr(i))) {
            replaced.push_back('_');
            i += length;
            continue;
        }
        replaced.push_back(is_replaced(proposed[i]) ? '_' : proposed[i]);
        ++i;
    }

    std::string name;
    name.reserve(replaced.size());
    for (std::size_t i = 0; i < replaced.size();) {
        if (replaced.compare(i, 2, "..") == 0) {
            name.push_back('_');
            i += 2;
        } else {
            name.push_back(replaced[i++]);
        }
    }

    if (name.empty() || name.front() == '.')
        return "download";
    if (name.size() <= max_name_bytes)
        return name;

    auto parts = split_name(name);
    if (!parts.extension)
        return cut_on_boundary(name, max_name_bytes);
    auto const& extension = *parts.extension;
    // An extension too long to leave room for a stem is dropped; the stem alone is kept.
    if (extension.size() + 2 > max_name_bytes)
        return cut_on_boundary(parts.stem, max_name_bytes);
    return cut_on_boundary(parts.stem, max_name_bytes - 1 - extension.size()) + "." + extension;
}

std::string candidate_name(std::string_view name, unsigned attempt, std::int64_t now_ms)
{
    if (attempt <= 1)
        return std::string(name);
    auto parts = split_name(name);
    auto suffix = attempt <= 25 ? fmt::format(" ({})", attempt) : fmt::format("_{}", now_ms < 0 ? 0 : now_ms);
    auto stem = parts.stem;
    auto extension = parts.extension ? "." + *parts.extension : std::string();
    // The suffix must not push the name past what the file system takes.
    if (stem.size() + suffix.size() + extension.size() > max_name_bytes)
        stem = cut_on_boundary(stem, max_name_bytes - std::min(max_name_bytes, suffix.size() + extension.size()));
    return stem + suffix + extension;
}

std::filesystem::path download_path_candidate(std::filesystem::path const& folder, std::string_view name,
    unsigned attempt, std::int64_t now_ms)
{
    return folder / candidate_name(name, attempt, now_ms);
}

} // namespace velk::downloads
