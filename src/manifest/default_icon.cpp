#include "manifest/default_icon.hpp"

namespace velk {

namespace {

// A filled disc in the product colour with a white "V" on a transparent background.
// Coordinates are doubled so that pixel centres fall on whole numbers.
constexpr IconPixels make_icon()
{
    IconPixels pixels {};
    constexpr int size = static_cast<int>(default_icon_size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int dx = 2 * x + 1 - size;
            int dy = 2 * y + 1 - size;
            auto at = static_cast<std::size_t>((y * size + x) * 4);
            if (dx * dx + dy * dy > (size - 2) * (size - 2))
                continue;
            // The arms of the V run from the top corners (y 8) to its tip (x 16, y 24).
            bool in_v = false;
            if (y >= 8 && y <= 24) {
                int half_width = 24 - y; // doubled horizontal distance from the centre line
                int distance = dx < 0 ? -dx : dx;
                in_v = distance >= half_width - 3 && distance <= half_width + 3;
            }
            pixels[at + 0] = in_v ? 0xff : 0x1f;
            pixels[at + 1] = in_v ? 0xff : 0x5f;
            pixels[at + 2] = in_v ? 0xff : 0xb4;
            pixels[at + 3] = 0xff;
        }
    }
    return pixels;
}

constexpr IconPixels icon = make_icon();

} // namespace

IconPixels const& default_window_icon()
{
    return icon;
}

runtime::Icon as_icon(IconPixels const& pixels)
{
    return runtime::Icon { .width = default_icon_size, .height = default_icon_size,
        .rgba = std::make_shared<std::vector<std::uint8_t> const>(pixels.begin(), pixels.end()) };
}

} // namespace velk
