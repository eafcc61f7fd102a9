#pragma once
// The access list of plugin commands, kept as data: access_list.json in this folder, with
// the build settings filled in at build time and the text compiled into the program. This
// module reads that text into the framework's CommandAcl. Pure functions; safe from any
// thread.

#include "runtime/acl.hpp"
#include "runtime/result.hpp"

#include <memory>
#include <string_view>

namespace velk {

// Reads a list in the data file's format; the list carries `catalogue` along. Fails, naming
// the place, for a malformed file, a group or scope that is used but not defined, or a
// pattern that does not compile.
[[nodiscard]] runtime::Result<std::shared_ptr<runtime::CommandAcl const>> parse_access_list(std::string_view text,
    runtime::CatalogueSource catalogue = {});

// The program's own list, carrying the program's permission catalogue.
[[nodiscard]] runtime::Result<std::shared_ptr<runtime::CommandAcl const>> program_access_list();

// The text of the program's list as compiled in (generated from access_list.json).
[[nodiscard]] std::string_view access_list_text();

} // namespace velk
