/*
 * Finds the user's standard folders from environment variables, with fallbacks below the home
 * folder. The base folders go through one helper that takes an absolute variable or else asks for
 * the home folder, which itself falls back to the password database. The download folder builds on
 * both: it looks for user-dirs.dirs in the configuration folder and parses it as a small subset of
 * shell assignments. Nothing is cached or created here.
 */
#include "system/xdg_folders.hpp"

#include "system/text_file.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace runtime::system {

namespace {

// An unset, empty or relative value gives none, so that callers treat all three alike and use
// their fallback.
std::optional<std::filesystem::path> absolute_variable(char const* variable)
{
    char const* value = std::getenv(variable);
    if (value == nullptr || *value != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::string_view trim(std::string_view text)
{
    // The carriage return is included so that lines ending in "\r\n" parse too.
    auto const blanks = " \t\r";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

Result<std::filesystem::path> home_folder()
{
    if (auto home = absolute_variable("HOME"))
        return *home;
    // sysconf gives -1 when the system sets no limit, hence the fixed size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null `found` when the user has no entry, so both must be
    // checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr || *found->pw_dir != '/')
        return fail("Failed to find the home folder: neither HOME nor a password entry names it");
    // pw_dir points into `buffer`; the path copies the text before the buffer goes away.
    return std::filesystem::path(found->pw_dir);
}

Result<std::filesystem::path> base_folder(char const* variable, std::string_view fallback)
{
    if (auto value = absolute_variable(variable))
        return *value;
    // Reached without an absolute variable alone, so a missing home folder does no harm to a user
    // who sets the variable.
    auto home = TRY(home_folder());
    return home / fallback;
}

Result<std::filesystem::path> config_home() { return base_folder("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> state_home() { return base_folder("XDG_STATE_HOME", ".local/state"); }
Result<std::filesystem::path> data_home() { return base_folder("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> cache_home() { return base_folder("XDG_CACHE_HOME", ".cache"); }

std::optional<std::filesystem::path> parse_user_dir(std::string_view text, std::string_view key,
    std::filesystem::path const& home)
{
    std::optional<std::filesystem::path> result;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trim(text.substr(0, end));
        // On a last line without a newline the rest becomes empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);

        // The key is matched as a prefix here; the "=" test below rejects longer names. For
        // "XDG_DOWNLOAD_DIR_OLD=..." the rest starts with "_OLD" and the line is skipped.
        if (line.empty() || line.front() == '#' || !line.starts_with(key))
            continue;
        line = trim(line.substr(key.size()));
        if (!line.starts_with('='))
            continue;
        line = trim(line.substr(1));
        // A lone quote would count as both the first and the last character, and size() - 2 would
        // wrap around.
        if (line.size() < 2 || line.front() != '"' || line.back() != '"')
            continue;
        line = line.substr(1, line.size() - 2);

        // The file is written with shell quoting: a backslash escapes the next character.
        std::string value;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            value += line[i];
        }
        // With home "/home/user", "$HOME/Files" gives "/home/user/Files". A value of another form
        // leaves an earlier match in place.
        if (value == "$HOME")
            result = home;
        else if (value.starts_with("$HOME/"))
            result = home / value.substr(6);
        else if (value.starts_with('/'))
            result = std::filesystem::path(value);
        // The last assignment wins, as it would when the shell sources the file.
    }
    return result;
}

Result<std::filesystem::path> download_folder()
{
    auto home = TRY(home_folder());
    auto config = TRY(config_home());
    auto text = read_text_file(config / "user-dirs.dirs");
    // An unreadable user-dirs.dirs is treated like a missing one: the default folder is used and
    // no error is reported.
    if (text && *text) {
        if (auto folder = parse_user_dir(**text, "XDG_DOWNLOAD_DIR", home))
            return *folder;
    }
    return home / "Downloads";
}

std::filesystem::path temp_folder()
{
    return absolute_variable("TMPDIR").value_or(std::filesystem::path("/tmp"));
}

} // namespace runtime::system
