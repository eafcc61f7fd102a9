/*
 * Reads the machine's state from a few text files and uname into one SystemReading. read_system
 * loads each text and hands it to its parser; the parsers share for_each_pair, which splits lines
 * at a separator and trims both halves. Nothing here reports an error: an unreadable file becomes
 * an empty text, and what was not found stays at its default, zero or no value, for the caller to
 * interpret.
 */
#include "logs_export/system_reading.hpp"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/utsname.h>

namespace velk::logs_export {

namespace {

std::string_view trim(std::string_view text)
{
    auto const blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    // A blank text must leave here, because the length computed below assumes that at least one
    // other character exists.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "key<sep>value" lines of a text, in order.
template<typename F>
void for_each_pair(std::string_view text, char separator, F&& each)
{
    std::size_t start = 0;
    // With "<=", a text that ends in a newline yields one last empty line, and an empty text
    // yields one as well. Callbacks must therefore accept an empty key.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Splits at the first separator only, so "A=b=c" gives the key "A" and the value "b=c".
        auto at = line.find(separator);
        if (at != std::string_view::npos)
            each(trim(line.substr(0, at)), trim(line.substr(at + 1)));
        else
            each(trim(line), std::string_view {});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

std::string unquote(std::string_view value)
{
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Drops a backslash and keeps the character after it, whatever it is; a backslash at the
        // very end has nothing to escape and stays.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        out.push_back(value[i]);
    }
    return out;
}

// Parsing stops at the first character that is not a digit: "2400.123" gives 2400 and "16384 kB"
// gives 16384. With no leading digits, or on overflow, from_chars leaves the value at 0.
std::uint64_t leading_number(std::string_view text)
{
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // Copies until the end of the stream without asking for a size first, since files under /proc
    // report a size of 0.
    out << in.rdbuf();
    return out.str();
}

} // namespace

std::optional<std::string> parse_os_release(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> fields;
    for_each_pair(text, '=', [&](std::string_view key, std::string_view value) {
        // The empty-key test comes first because front() on an empty view is undefined; blank
        // lines do arrive here. A repeated key keeps its last value.
        if (!key.empty() && key.front() != '#')
            fields[std::string(key)] = unquote(value);
    });
    // An empty PRETTY_NAME counts as missing and falls through to NAME, to which VERSION is joined
    // by a space: "Foo" and "3" give "Foo 3".
    if (auto pretty = fields.find("PRETTY_NAME"); pretty != fields.end() && !pretty->second.empty())
        return pretty->second;
    auto name = fields.find("NAME");
    if (name == fields.end() || name->second.empty())
        return std::nullopt;
    auto version = fields.find("VERSION");
    return version == fields.end() ? name->second : name->second + " " + version->second;
}

std::vector<Processor> parse_cpuinfo(std::string_view text)
{
    std::vector<Processor> out;
    // Each "processor" line opens a new entry, and the lines after it fill the latest one. Lines
    // before the first such line are skipped, as back() needs an entry.
    for_each_pair(text, ':', [&](std::string_view key, std::string_view value) {
        if (key == "processor")
            out.emplace_back();
        else if (out.empty())
            return;
        else if (key == "model name")
            out.back().brand = std::string(value);
        else if (key == "cpu MHz")
            out.back().mhz = leading_number(value);
    });
    return out;
}

void parse_meminfo(std::string_view text, SystemReading& reading)
{
    for_each_pair(text, ':', [&](std::string_view key, std::string_view value) {
        // The kernel's "kB" means 1024 bytes, so "16384 kB" is stored as 16777216.
        auto bytes = leading_number(value) * 1024;
        if (key == "MemTotal")
            reading.memory_total = bytes;
        else if (key == "MemAvailable")
            reading.memory_available = bytes;
        else if (key == "SwapTotal")
            reading.swap_total = bytes;
        else if (key == "SwapFree")
            reading.swap_free = bytes;
    });
}

SystemReading read_system(std::filesystem::path const& root)
{
    SystemReading reading;
    // The names are joined without a leading slash, because an absolute right-hand path would
    // replace `root` instead of extending it.
    auto os_release = read_text(root / "etc/os-release");
    if (os_release.empty())
        os_release = read_text(root / "usr/lib/os-release");
    reading.os_version = parse_os_release(os_release);
    reading.processors = parse_cpuinfo(read_text(root / "proc/cpuinfo"));
    parse_meminfo(read_text(root / "proc/meminfo"), reading);
    // uname asks the running kernel and ignores `root`, so a test that gives its own folder still
    // sees the real release and architecture. On failure both stay without a value.
    if (utsname names {}; ::uname(&names) == 0) {
        reading.kernel_release = names.release;
        reading.architecture = names.machine;
    }
    return reading;
}

} // namespace velk::logs_export
