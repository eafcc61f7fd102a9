#pragma once
// Reads plain values out of JSON the way the command arguments and the records of the
// system are read, with the JSON reader's own failure texts:
//   invalid type: <found>, expected <wanted>
//   invalid value: <found>, expected <wanted>
//   invalid length <n>, expected <wanted>
//   missing field `<key>`
// A found value is described as: null, boolean `true`, integer `-1`, floating point `1.5`
// (always with a decimal point), string "text" (quoted and escaped), sequence, map.
// Wanted kinds are: a string, a boolean, f64, u8, u32, u64, a sequence, struct <Name>.
// Safe from any thread.

#include "runtime/invoke.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::json_reader {

[[nodiscard]] std::string describe(runtime::Json const& found);
[[nodiscard]] std::string invalid_type(runtime::Json const& found, std::string_view wanted);
[[nodiscard]] std::string invalid_value(runtime::Json const& found, std::string_view wanted);
[[nodiscard]] std::string invalid_length(std::size_t length, std::string_view wanted);
[[nodiscard]] std::string missing_field(std::string_view key);

[[nodiscard]] runtime::Result<std::string> read_string(runtime::Json const& value);
[[nodiscard]] runtime::Result<bool> read_bool(runtime::Json const& value);
// Any number; integers are converted.
[[nodiscard]] runtime::Result<double> read_f64(runtime::Json const& value);
[[nodiscard]] runtime::Result<std::uint8_t> read_u8(runtime::Json const& value);
[[nodiscard]] runtime::Result<std::uint32_t> read_u32(runtime::Json const& value);
[[nodiscard]] runtime::Result<std::uint64_t> read_u64(runtime::Json const& value);
// Null reads as none; anything else as the inner kind.
[[nodiscard]] runtime::Result<std::optional<std::string>> read_optional_string(runtime::Json const& value);
[[nodiscard]] runtime::Result<std::optional<bool>> read_optional_bool(runtime::Json const& value);
[[nodiscard]] runtime::Result<std::vector<std::string>> read_strings(runtime::Json const& value);
[[nodiscard]] runtime::Result<runtime::Bytes> read_bytes(runtime::Json const& value);

} // namespace velk::json_reader
