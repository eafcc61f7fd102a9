/*
 * Makes an application the user's default for a URL scheme by writing two text files: a desktop
 * entry that lists the scheme's MIME type, and mimeapps.list, which points that type at the entry.
 * Both are read first, so that a repeated or additional registration builds on what is there. An
 * error in reading or writing either file ends the registration with a failure, while the database
 * refresh at the end cannot.
 */
#include "system/url_scheme.hpp"

#include "runtime/log.hpp"
#include "system/desktop_entry.hpp"
#include "system/process.hpp"
#include "system/text_file.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace runtime::system {

bool is_valid_scheme(std::string const& scheme)
{
    // Compared by hand because std::isalpha depends on the locale and a scheme is plain ASCII.
    // "web+app" passes; "1app" fails on its first character.
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (scheme.empty() || !is_alpha(scheme.front()))
        return false;
    return std::all_of(scheme.begin(), scheme.end(),
        [&](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

Result<> register_scheme_handler(SchemeHandler const& handler, std::string const& scheme)
{
    // The scheme becomes part of a MIME type and of mimeapps.list; anything else could add
    // lines of its own to either file.
    if (!is_valid_scheme(scheme))
        return fail(fmt::format("Invalid URL scheme: {}", scheme));

    // With identifier "demo" and scheme "notes" this gives "demo-handler.desktop" and
    // "x-scheme-handler/notes".
    auto const desktop_id = fmt::format("{}-handler.desktop", handler.identifier);
    auto const entry_path = handler.applications_folder / desktop_id;
    auto const mime_type = fmt::format("x-scheme-handler/{}", scheme);

    auto mime_types = std::vector<std::string> {};
    // The entry is rewritten from scratch below, and the MIME types are all that carries over from
    // the old one. An unreadable entry ends the call here, before its earlier schemes could be
    // lost.
    if (auto existing = TRY(read_text_file(entry_path)))
        mime_types = mime_types_of(*existing);
    if (std::find(mime_types.begin(), mime_types.end(), mime_type) == mime_types.end())
        mime_types.push_back(mime_type);
    std::string mime_list;
    for (auto const& type : mime_types)
        mime_list += type + ';';

    auto exec = TRY(exec_line({ handler.executable.string() }, "%u"));
    auto entry = fmt::format("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name={}\n"
                             "{}"
                             "Exec={}\n"
                             "Terminal=false\n"
                             "NoDisplay=true\n"
                             "MimeType={}\n"
                             "{}",
        escape_string_value(handler.application_name), icon_line(handler.icon), exec, mime_list,
        startup_wm_class_line(handler.identifier));
    // The entry goes first, so that mimeapps.list does not name an entry that has yet to be
    // written.
    TRY_VOID(write_text_file_atomic(entry_path, entry));

    auto const mimeapps_path = handler.config_folder / "mimeapps.list";
    auto mimeapps = TRY(read_text_file(mimeapps_path)).value_or(std::string {});
    TRY_VOID(write_text_file_atomic(mimeapps_path, with_default_application(mimeapps, mime_type, desktop_id)));

    // The desktop database caches which entries handle which types; where the tool is
    // missing, desktops read the entries directly.
    auto update = run_and_capture({ "update-desktop-database", handler.applications_folder.string() });
    // Both files are in place by now, so a failed refresh is logged and the registration still
    // succeeds.
    if (update && update->exit_code != 0)
        log::warn("runtime::system", fmt::format("update-desktop-database failed: {}", update->standard_error));
    return {};
}

} // namespace runtime::system
