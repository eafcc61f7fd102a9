#pragma once
// Files dragged from the desktop onto a window reach the file input of the hosted page in
// that window's focused tab: the window's interface announces the drop for the tab
// ("webview-file-drop"), and the tab's window then hands the files to the page.

#include "shared/native_event.hpp"

#include "runtime/app.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velk {
class WindowManager;
}

namespace velk::file_drop {

// The most a drop hands to a page: the files travel into the page whole.
inline constexpr std::uint64_t max_drop_bytes = 50 * 1'048'576;

inline constexpr char log_target[] = "app_lib::webview";

// Files from outside dropped on `window` (its drag-drop event, before the window's page
// hears of it): their paths may be read for a while, and a tab of that window that they
// landed on is remembered as the drop's tab and becomes the focused tab.
void take_native_drop(runtime::App const& app, std::string const& window, runtime::WindowEvent const& event);

// A drop for the tab `tab_id` of `window_id`; `position` is as the window's own page gave it
// to process_file_drop.
struct WebviewFileDrop {
    std::vector<std::string> paths;
    runtime::Json position;
    std::string tab_id;
    std::string window_id;
};
[[nodiscard]] runtime::Json drop_position(WebviewFileDrop const& drop);
inline constexpr events::Field<WebviewFileDrop> webview_file_drop_fields[] {
    events::member<&WebviewFileDrop::paths>("paths"),
    { "position", drop_position, "PositionArg" },
    events::member<&WebviewFileDrop::tab_id>("tabId"),
    events::member<&WebviewFileDrop::window_id>("windowId"),
};
inline constexpr events::Event<WebviewFileDrop> webview_file_drop { "webview-file-drop", webview_file_drop_fields };

// Names the tab the native drop of `paths` fell on, or else the focused tab, when it lies in
// `window_id`, and emits "webview-file-drop".
[[nodiscard]] runtime::Result<> process_file_drop(runtime::App const& app, WindowManager const& manager,
    std::string const& window_id, std::vector<std::string> const& paths, runtime::Json const& position);

// Reads the dropped files (only those a native drop on the web view's window delivered)
// and hands them to the page's file input at `position`, a point in the window's physical
// pixels that is turned into the page's own. {filesCount, success: true}, or the page's
// error ("No file input found at drop position") when it took none. From a worker thread:
// it waits for the page's answer.
[[nodiscard]] runtime::Result<runtime::Json> handle_file_drop(runtime::App const& app, std::string const& webview_id,
    std::vector<std::string> const& paths, runtime::Json const& position);

// The point `position` of the window (physical pixels) in the page's CSS pixels, for a web
// view at `origin` of a window at `scale` showing its page at `zoom`; anything but an
// object with numbers x and y is passed on as it came.
[[nodiscard]] runtime::Json page_position(runtime::Json const& position, runtime::PhysicalPosition origin, double scale,
    double zoom);

} // namespace velk::file_drop
