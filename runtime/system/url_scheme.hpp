#pragma once
// Registration of a URL scheme for the current user, the freedesktop way: a hidden desktop
// entry that names the scheme's MIME type, made the default handler in mimeapps.list.

#include "runtime/result.hpp"

#include <filesystem>
#include <string>

namespace runtime::system {

struct SchemeHandler {
    std::string identifier;          // names the desktop entry ("<identifier>-handler.desktop")
                                     // and the windows' class (app id, WM_CLASS)
    std::string application_name;
    std::filesystem::path executable;
    std::string icon;                // the entry's Icon: a name of the icon theme; empty: none
    std::filesystem::path applications_folder; // $XDG_DATA_HOME/applications
    std::filesystem::path config_folder;       // $XDG_CONFIG_HOME, which holds mimeapps.list
};

// True for a scheme as RFC 3986 spells one: a letter, then letters, digits, "+", "-", ".".
[[nodiscard]] bool is_valid_scheme(std::string const& scheme);

// Adds `scheme` to the handler's desktop entry (keeping the schemes registered before) and
// makes the entry the user's default for it. Runs update-desktop-database when it is
// installed.
Result<> register_scheme_handler(SchemeHandler const& handler, std::string const& scheme);

} // namespace runtime::system
