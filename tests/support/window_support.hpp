#pragma once
// A window manager for tests: the pages of the web interface count as application pages,
// as the embedded table's would.

#include "window_manager/window_manager.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace testsupport {

inline bool is_test_page(std::string_view path)
{
    constexpr std::array<std::string_view, 6> pages { "/welcome", "/login", "/home", "/window", "/settings", "/updater" };
    return std::find(pages.begin(), pages.end(), path) != pages.end();
}

inline std::shared_ptr<velk::WindowManager> make_window_manager(runtime::App const& app, velk::WindowModel model = {})
{
    return std::make_shared<velk::WindowManager>(app, is_test_page, std::move(model));
}

} // namespace testsupport
