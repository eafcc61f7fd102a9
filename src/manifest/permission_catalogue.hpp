#pragma once
// The permissions each plugin publishes, kept as data: plugin_permissions.json in this
// folder, compiled into the program. The manifest carries them with the access list; the
// build checks the list against them, so that a command or scope permission no plugin
// publishes fails the build instead of quietly refusing calls. Pure functions; safe from
// any thread.

#include "runtime/acl.hpp"
#include "runtime/result.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace velk {

// Reads a catalogue in the data file's format and expands each plugin's per-command and
// per-folder permissions. Fails, naming the place, for a malformed file, a permission that
// allows a name which is neither a command nor a permission of its plugin, or a set that
// names a permission or set that does not exist.
[[nodiscard]] runtime::Result<std::shared_ptr<runtime::PermissionCatalogue const>> parse_permission_catalogue(
    std::string_view text);

// The program's own catalogue.
[[nodiscard]] runtime::Result<std::shared_ptr<runtime::PermissionCatalogue const>> program_permission_catalogue();

// The text of the program's catalogue as compiled in (from plugin_permissions.json).
[[nodiscard]] std::string_view permission_catalogue_text();

// The catalogue key of the plugin that command keys name "plugin:PLUGIN|...": the framework's
// core plugins are published as "core:PLUGIN". Empty when the catalogue has neither.
[[nodiscard]] std::string catalogue_key(runtime::PermissionCatalogue const& catalogue, std::string_view plugin);

// Every command the list admits or denies must be allowed by a permission of its plugin,
// and a scope permission it names in place of a command must exist. Fails with one line
// per key at fault.
[[nodiscard]] runtime::Result<> check_access_list(runtime::CommandAcl::Tables const& tables,
    runtime::PermissionCatalogue const& catalogue);

} // namespace velk
