#pragma once
// Random version-4 UUIDs (RFC 4122) from the system random source. Safe from any thread.

#include <string>

namespace velk {

// 36 characters, lower case, hyphenated: "xxxxxxxx-xxxx-4xxx-Nxxx-xxxxxxxxxxxx".
[[nodiscard]] std::string make_uuid_v4();

} // namespace velk
