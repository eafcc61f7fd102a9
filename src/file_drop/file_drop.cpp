/*
 * Carries a native drop to a page in three separate calls, joined by the record kept in
 * recent_drops. take_native_drop stores the paths and the tab under the pointer; process_file_drop
 * looks that tab up again and emits the event; handle_file_drop checks the paths against the same
 * record, reads the files and runs a script in the page. The record has to come first: without it
 * process_file_drop falls back to the focused tab and handle_file_drop refuses to read.
 */
#include "file_drop/file_drop.hpp"

#include "file_drop/drop_script.hpp"
#include "file_drop/dropped_files.hpp"
#include "file_drop/recent_drops.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"

#include <fmt/format.h>

#include <chrono>

namespace velk::file_drop {

// Subtracts the web view's origin, then divides by scale times zoom: x 600 with origin 100, scale
// 2 and zoom 1.25 becomes 500 / 2.5 = 200.
runtime::Json page_position(runtime::Json const& position, runtime::PhysicalPosition origin, double scale, double zoom)
{
    if (!position.is_object())
        return position;
    auto x = position.find("x");
    auto y = position.find("y");
    // The end checks must precede the dereferences, and a scale or zoom of zero would divide by
    // zero below.
    if (x == position.end() || y == position.end() || !x->is_number() || !y->is_number() || scale <= 0 || zoom <= 0)
        return position;
    // Working on a copy keeps whatever other members the object has.
    auto page = position;
    page["x"] = (x->get<double>() - origin.x) / (scale * zoom);
    page["y"] = (y->get<double>() - origin.y) / (scale * zoom);
    return page;
}

void take_native_drop(runtime::App const& app, std::string const& window, runtime::WindowEvent const& event)
{
    auto manager = app.state<WindowManager>();
    // A drop on the web view that bears the window's own label counts as falling on no tab.
    bool const on_tab = manager && !event.webview.empty() && event.webview != window && manager->tab_exists(event.webview);
    auto webview = on_tab ? app.get_webview(event.webview) : std::nullopt;
    bool const on_own_tab = webview && webview->window_label() == window;
    // Decided here, where the drop happens: by the time the window's page asks where it goes,
    // any page may have claimed the focus.
    remember_native_drop(window, event.paths, std::chrono::steady_clock::now(), on_own_tab ? event.webview : std::string());
    // The paths are on record even when no tab took the drop; only the focus change is skipped.
    // Past the first test manager is not null, because on_own_tab requires it.
    if (!on_own_tab || manager->focused_tab_id() == event.webview)
        return;
    // As a press on the page would have: the page under the drop is the one the user meant.
    manager->set_focused_tab_id(event.webview);
    runtime::log::debug(log_target, "Files dropped on tab " + event.webview + " in window " + window + ", now the focused tab");
}

runtime::Json drop_position(WebviewFileDrop const& drop)
{
    return drop.position;
}

runtime::Result<> process_file_drop(runtime::App const& app, WindowManager const& manager, std::string const& window_id,
    std::vector<std::string> const& paths, runtime::Json const& position)
{
    // A drop goes to the tab it fell on; one that fell on no tab (the sign-in view) to the
    // focused tab; never to one in another window.
    auto tab = drop_target(window_id, paths);
    // drop_target also gives nothing when the paths are not all from the latest drop or it has
    // aged out, so the focused tab stands in then too.
    if (!tab)
        tab = manager.focused_tab_id();
    auto webview = tab ? app.get_webview(*tab) : std::nullopt;
    // This covers both sources of the tab: the focused tab may lie in another window, and then the
    // drop fails rather than crossing over.
    if (!webview || webview->window_label() != window_id)
        return runtime::fail(std::string("No focused tab found"));
    auto payload = events::payload_of(webview_file_drop, WebviewFileDrop { paths, position, *tab, window_id });
    if (auto sent = app.emit(std::string(webview_file_drop.name), std::move(payload)); !sent)
        return runtime::fail("Failed to emit webview-file-drop event: " + sent.error());
    runtime::log::debug(log_target, "Emitted webview-file-drop event for tab: " + *tab + " in window: " + window_id);
    return {};
}

runtime::Result<runtime::Json> handle_file_drop(runtime::App const& app, std::string const& webview_id,
    std::vector<std::string> const& paths, runtime::Json const& position)
{
    auto webview = app.get_webview(webview_id);
    if (!webview)
        return runtime::fail("Webview not found: " + webview_id);
    // Must run before any file is opened. The record is kept by window, so the web view's window
    // label is the key, not its own id.
    if (!were_dropped(webview->window_label(), paths))
        return runtime::fail("Refused to read files that were not dropped on the window: " + webview->window_label());
    auto files = TRY(read_dropped_files(paths, max_drop_bytes));
    if (files.empty())
        return runtime::fail(std::string("All provided files were skipped (not found, or invalid)"));
    // Counts the files read, which can be fewer than the paths given because missing ones are
    // skipped; the reply reports this number.
    auto count = files.size();
    runtime::log::info(log_target, fmt::format("Injecting {} file(s) into webview {}", count, webview_id));

    // A position, scale or zoom that cannot be read falls back to a default, so the drop goes on
    // with an unadjusted value instead of failing.
    auto origin = webview->position().value_or(runtime::PhysicalPosition {});
    auto window = app.get_window(webview->window_label());
    double scale = window ? window->scale_factor().value_or(1.0) : 1.0;
    auto point = page_position(position, origin, scale, webview->zoom().value_or(1.0));

    auto files_json = runtime::to_json_text(files);
    auto position_json = runtime::to_json_text(point);
    // Only the length is logged, since the text holds the files' whole contents.
    runtime::log::debug(log_target, fmt::format("Files JSON length: {} bytes", files_json.size()));
    runtime::log::debug(log_target, "Position JSON: " + position_json);
    auto script = file_drop_call(files_json, position_json);
    runtime::log::debug(log_target, fmt::format("JavaScript code length: {} bytes", script.size()));
    auto evaluated = webview->eval_for_result(script);
    // Here the evaluation itself failed; a page that ran the script and declined the files is
    // handled further down.
    if (!evaluated) {
        runtime::log::error(log_target, "Failed to eval JS in webview " + webview_id + ": " + evaluated.error());
        return runtime::fail("Failed to execute file drop injection in webview " + webview_id + ": " + evaluated.error());
    }
    runtime::log::info(log_target, "File drop injection executed in webview " + webview_id);
    // The user learns when the page had no input to take the files, rather than nothing.
    if (evaluated->is_object() && evaluated->value("success", true) == false) {
        auto error = evaluated->find("error");
        return runtime::fail(error != evaluated->end() && error->is_string() ? error->get<std::string>()
                                                                             : std::string("The page did not take the files"));
    }
    runtime::Json reply = runtime::Json::object();
    reply["filesCount"] = count;
    reply["success"] = true;
    return reply;
}

} // namespace velk::file_drop
