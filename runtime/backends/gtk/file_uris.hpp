#pragma once
// Local paths out of a dropped text/uri-list. Main thread only (uses GLib).

#include <string>
#include <vector>

namespace runtime::gtk {

// The paths of the file: URIs among `uri_list` (RFC 2483: one URI a line, "#" comments);
// other URIs are skipped.
[[nodiscard]] std::vector<std::string> file_paths_from_uri_list(std::string const& uri_list);

} // namespace runtime::gtk
