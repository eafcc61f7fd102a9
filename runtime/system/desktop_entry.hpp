#pragma once
// Text of freedesktop desktop entries and of mimeapps.list: quoting of Exec arguments and
// string values, and the edit that makes one entry the default handler of a MIME type.

#include "runtime/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace runtime::system {

// The characters that an argument of an Exec key may hold only inside double quotes.
inline constexpr std::string_view reserved_exec_characters = " \t\n\"'\\><~|&;$*?#()`";

// One argument of an Exec key, written so that the launcher passes it on unchanged: as it
// is when it holds no reserved character, else in double quotes with `"`, "`", `$` and `\`
// escaped; `%` doubled in both forms; then escaped once more as a string value. Control
// characters cannot be expressed and fail.
[[nodiscard]] Result<std::string> quote_exec_argument(std::string_view argument);

// A whole Exec value: the quoted arguments, then `field_code` (such as "%u") when given.
[[nodiscard]] Result<std::string> exec_line(std::vector<std::string> const& argv, std::string_view field_code = {});

// A string value with `\`, newline, tab and carriage return escaped.
[[nodiscard]] std::string escape_string_value(std::string_view value);

// The line "Icon=NAME" of an entry whose icon is `icon`, escaped as a string value; nothing
// for no icon.
[[nodiscard]] std::string icon_line(std::string_view icon);

// The line "StartupWMClass=CLASS" of an entry whose program's windows carry `window_class`
// (their Wayland app id and X11 WM_CLASS), escaped as a string value; nothing for none.
[[nodiscard]] std::string startup_wm_class_line(std::string_view window_class);

// The MimeType list of a desktop entry's text, in order.
[[nodiscard]] std::vector<std::string> mime_types_of(std::string_view desktop_entry);

// `mimeapps` with `mime_type` in its [Default Applications] section set to `desktop_id`.
// Every other line is kept; the section is added at the end when it is missing.
[[nodiscard]] std::string with_default_application(std::string_view mimeapps, std::string_view mime_type,
    std::string_view desktop_id);

} // namespace runtime::system
