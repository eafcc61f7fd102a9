#pragma once
// The default window icon: the product emblem, 32 by 32 pixels, 8-bit RGBA, rows top to
// bottom. Computed at compile time and kept in read-only data.

#include "runtime/types.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velk {

inline constexpr std::size_t default_icon_size = 32;

using IconPixels = std::array<std::uint8_t, default_icon_size * default_icon_size * 4>;

[[nodiscard]] IconPixels const& default_window_icon();

// The pixels as the framework takes an icon.
[[nodiscard]] runtime::Icon as_icon(IconPixels const& pixels);

} // namespace velk
