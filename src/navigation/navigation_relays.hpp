#pragma once
// Relays from hosted pages to the main window's interface, which alone opens new tabs and
// hands addresses to the system browser, and the tab's address and link as the interface
// asks for them. Safe from any thread.

#include "shared/native_event.hpp"

#include "runtime/app.hpp"
#include "runtime/result.hpp"
#include "window_manager/tab_config.hpp"

#include <optional>
#include <string>

namespace velk {

class WindowManager;

// Each with the address.
inline constexpr events::PlainEvent open_new_tab { "open-new-tab", "string" };
inline constexpr events::PlainEvent open_external_url { "open-external-url", "string" };
inline constexpr events::PlainEvent apps_page_reached { "apps-page-reached", "string" };

// "open-new-tab" / "open-external-url" with the address, to every listener. "Main window
// not found" while there is none; "Failed to emit event: " + cause.
runtime::Result<> emit_open_new_tab(runtime::App const& app, std::string const& url);
runtime::Result<> emit_open_external_url(runtime::App const& app, std::string const& url);

// "APPS_PAGE_REACHED" when `url` is an https address on the login host whose text holds
// "/Apps" (both byte-exact), announced as "apps-page-reached" while the window "main" exists;
// nothing otherwise. "Failed to emit event: " + cause.
[[nodiscard]] runtime::Result<std::optional<std::string>> check_oauth_redirect(runtime::App const& app,
    std::string const& url);

// The address the web view labelled `tab_id` shows now, recorded as the tab's current
// address in window `window_id` and announced as "tab-url-updated".
[[nodiscard]] runtime::Result<std::string> get_current_url(runtime::App const& app, WindowManager& manager,
    std::string const& window_id, std::string const& tab_id);

// "velk-desktop://" and the tab's address without any "https://", then any "http://".
[[nodiscard]] std::string generate_deep_link(TabConfig const& tab);

} // namespace velk
