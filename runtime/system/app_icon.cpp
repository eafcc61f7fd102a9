#include "system/app_icon.hpp"

#include "system/text_file.hpp"

#include <fmt/format.h>
#include <png.h>

namespace runtime::system {

Result<std::string> png_bytes(Icon const& icon)
{
    if (!icon.is_complete())
        return fail(fmt::format("the icon does not hold {} by {} pixels", icon.width, icon.height));
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = icon.width;
    image.height = icon.height;
    image.format = PNG_FORMAT_RGBA;
    auto write = [&](void* memory, png_alloc_size_t& size) -> Result<> {
        if (png_image_write_to_memory(&image, memory, &size, 0, icon.rgba->data(), 0, nullptr))
            return {};
        std::string cause = image.message;
        png_image_free(&image);
        return fail(fmt::format("Failed to encode the icon: {}", cause));
    };
    // The first call measures, the second writes.
    png_alloc_size_t size = 0;
    TRY_VOID(write(nullptr, size));
    std::string bytes(size, '\0');
    TRY_VOID(write(bytes.data(), size));
    bytes.resize(size);
    return bytes;
}

std::filesystem::path app_icon_path(std::filesystem::path const& data_home, std::string const& name, Icon const& icon)
{
    return data_home / "icons" / "hicolor" / fmt::format("{}x{}", icon.width, icon.height) / "apps" / (name + ".png");
}

Result<> install_app_icon(std::filesystem::path const& data_home, std::string const& name, Icon const& icon)
{
    // The theme's folders are named by one size: an icon of another shape has no place there.
    if (icon.width != icon.height)
        return fail(fmt::format("Failed to install the icon: {} by {} pixels is not square", icon.width, icon.height));
    auto bytes = TRY(png_bytes(icon));
    auto const path = app_icon_path(data_home, name, icon);
    // Every start registers the program again; an unchanged icon is left as it is.
    if (auto existing = TRY(read_text_file(path)); existing && *existing == bytes)
        return {};
    return write_text_file_atomic(path, bytes);
}

} // namespace runtime::system
