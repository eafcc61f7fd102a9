#pragma once
// The events through which every window's interface learns of tab changes, and the checks
// their senders share. Payloads built as maps have their keys in byte order. Safe from any
// thread.

#include "runtime/app.hpp"
#include "runtime/json.hpp"
#include "window_manager/window_manager.hpp"

#include <string>

namespace velk {

// Tab events are sent only when the window concerned exists (any window, also one that
// holds child web views).
[[nodiscard]] bool window_exists(runtime::App const& app, std::string const& label);

// "VELK QV - <title>".
[[nodiscard]] std::string window_title_for(std::string const& tab_title);

// {"tabId": id} for "tab-activated".
[[nodiscard]] runtime::Json tab_activated_payload(std::string const& tab_id);
// {"reason", "split_view": false, "window_id"} for "split-view-disabled".
[[nodiscard]] runtime::Json split_view_disabled_payload(std::string const& window_id, std::string const& reason);
// {"tab_id", "title", "window_id"} for "tab-title-updated".
[[nodiscard]] runtime::Json tab_title_updated_payload(std::string const& tab_id, std::string const& title,
    std::string const& window_id);

// The left pane followed by the right pane, for "tabs-updated".
[[nodiscard]] runtime::Json window_tabs_payload(WindowEntry const& entry);

} // namespace velk
