/*
 * Composes, deletes and queries the one desktop entry file that decides about starting on login;
 * no state is kept in memory, so each answer comes from the file itself.
 */
#include "system/autostart.hpp"

#include "system/desktop_entry.hpp"
#include "system/text_file.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <unistd.h>

namespace runtime::system {

Result<> write_autostart_entry(std::filesystem::path const& entry, std::string const& application_name,
    std::vector<std::string> const& argv, std::string const& icon, std::string const& window_class)
{
    auto exec = TRY(exec_line(argv));
    return write_text_file_atomic(entry,
        fmt::format("[Desktop Entry]\n"
                    "Type=Application\n"
                    "Name={}\n"
                    "{}"
                    "Exec={}\n"
                    "Terminal=false\n"
                    "X-GNOME-Autostart-enabled=true\n"
                    "{}",
            escape_string_value(application_name), icon_line(icon), exec, startup_wm_class_line(window_class)));
}

Result<> remove_autostart_entry(std::filesystem::path const& entry)
{
    // An entry that is already gone counts as removed, so switching off twice succeeds.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT)
        return fail(fmt::format("Failed to remove {}: {}", entry.string(), error_text(errno)));
    return {};
}

Result<bool> autostart_entry_enabled(std::filesystem::path const& entry)
{
    auto text = TRY(read_text_file(entry));
    if (!text)
        return false;
    // The leading newline ties the match to the start of a line, so a key such as X-Hidden=true
    // does not switch the entry off.
    return text->find("\nHidden=true") == std::string::npos;
}

} // namespace runtime::system
