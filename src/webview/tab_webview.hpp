#pragma once
// A tab's child web view: made hidden at the tab's address with the tab script as its
// document script and the tab's guard, and the commands that drive one such web view. The
// web view's label is the tab id. Safe from any thread.

#include "webview/tab_guard.hpp"

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <string>

namespace velk {

struct TabWebviewPlacement {
    std::string window_label;
    std::string tab_id;
    std::string url;
    double x { 0 };
    double y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

// Replaces any web view of that tab id with a new hidden one, except the web view that came
// along with its tab into that window (see kept_webviews.hpp): that one is placed, hidden,
// and keeps its page. Fails with "Invalid tab id: ",
// "Window not found: ", "Invalid URL: " (the old web view stays closed) or "Failed to create
// webview 'ID': cause".
runtime::Result<> create_tab_webview(runtime::App const& app, TabWebviewPlacement const& placement);

// Adds the hidden web view of `placement.tab_id`, with the tab script as its document
// script and `callbacks`, at `placement.url` unchecked. "Invalid tab id: " or "Failed to
// create webview 'ID': cause".
runtime::Result<> add_tab_webview(runtime::App const& app, TabWebviewPlacement const& placement, TabCallbacks callbacks);

// "Webview not found: " + id for each of these when there is no such web view.
runtime::Result<> show_webview(runtime::App const& app, std::string const& webview_id);
runtime::Result<> refresh_webview(runtime::App const& app, std::string const& webview_id);
[[nodiscard]] runtime::Result<std::string> get_webview_url(runtime::App const& app, std::string const& webview_id);
// To an address a tab may show (https); "Failed to navigate webview ID: cause".
runtime::Result<> navigate_webview_to(runtime::App const& app, std::string const& webview_id, std::string const& url);
// "back" or "forward" in the page's history, else "Invalid direction: " + direction.
runtime::Result<> navigate_webview_direction(runtime::App const& app, std::string const& webview_id,
    std::string const& direction);

} // namespace velk
