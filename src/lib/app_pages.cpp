#include "lib/app_pages.hpp"

#include "manifest/assets_embedded.hpp"

#include <string>

namespace velk {

bool is_embedded_page(std::string_view path)
{
    // A page is an HTML file of the table, found the way the asset handler finds one.
    auto const& assets = manifest::embedded_asset_table().assets;
    std::string base(path);
    if (base.ends_with('/'))
        base.pop_back();
    if (base.ends_with(".html"))
        return manifest::find_entry(assets, base) != nullptr;
    return manifest::find_entry(assets, base + ".html") != nullptr
        || manifest::find_entry(assets, base + "/index.html") != nullptr;
}

} // namespace velk
