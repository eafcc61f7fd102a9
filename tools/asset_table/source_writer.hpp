#pragma once
// Writes a BuiltTable as C++ source: constant arrays and the definition of
// velk::manifest::embedded_asset_table(), so the program uses the table where it lies in
// read-only data.

#include "builder.hpp"

#include <string>

namespace velk::asset_tool {

[[nodiscard]] std::string write_table_source(BuiltTable const& built);

} // namespace velk::asset_tool
