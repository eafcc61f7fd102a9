/*
 * Reduces the theme setting to "light" or "dark" by an exact, case-sensitive match, with "light"
 * as the fallback.
 */
#include "webview/theme.hpp"

#include "config/config_store.hpp"

namespace velk {

std::string theme_word(std::string_view theme)
{
    return theme == "dark" ? "dark" : "light";
}

std::string current_theme(runtime::App const& app)
{
    auto loaded = load_config(app);
    if (!loaded)
        return "light";
    return theme_word(loaded->config.theme);
}

} // namespace velk
