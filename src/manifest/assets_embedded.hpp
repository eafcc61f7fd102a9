#pragma once
// The asset table compiled into the program from the web interface's build output (from a
// small fixture when the build leaves the web interface out). The definition is generated
// at build time into the library velk_assets. Constant for the life of the process; safe
// from any thread.

#include "manifest/asset_table.hpp"

namespace velk::manifest {

[[nodiscard]] AssetTable const& embedded_asset_table();

} // namespace velk::manifest
