/*
 * Builds the TypeScript text for the events the native side sends. native_event_types pairs names
 * with payload types through described, and native_events_declaration writes those pairs into one
 * interface, after the records the payloads carry. page_types_declaration puts the result at the
 * end of its own text, which is why it opens with a line break.
 */
#include "commands/event_types.hpp"

#include "commands/command_events.hpp"
#include "commands/page_types.hpp"
#include "download_manager/download_events.hpp"
#include "download_manager/download_failed.hpp"
#include "file_drop/file_drop.hpp"
#include "input/shortcuts.hpp"
#include "integration/relays.hpp"
#include "login_webview/login_navigation.hpp"
#include "navigation/deep_link_text.hpp"
#include "navigation/navigation_relays.hpp"
#include "window_manager/tab_events.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <vector>

namespace velk {

namespace {

template<typename... Events>
std::vector<std::pair<std::string_view, std::string>> described(Events const&... events)
{
    // The braces expand the pack from left to right, so the interface lists events in the order
    // they are passed. The name is held as a view, so the text behind it must outlive the vector.
    return { { events.name, events::typescript_of(events) }... };
}

} // namespace

std::vector<std::pair<std::string_view, std::string>> native_event_types()
{
    // An event missing from this list gets no entry in NativeEventPayloads.
    return described(tab_opened, tab_closed, tab_activated, tab_title_updated, tab_url_updated, tab_window_changed,
        tab_detached, tab_attached, tabs_reordered, tabs_updated, tab_moved_to_pane, split_view_enabled,
        split_view_disabled, keyboard_shortcut, deep_link_new_url, login_external_redirect, tab_external_redirect,
        login_apps_page_reached, login_app_ready, apps_page_reached, kanto_apps_received, environment_selected,
        subscription_list_received, open_external_url, open_new_tab, downloads::download_started,
        downloads::download_completed, downloads::download_failed, close_share_dialog, file_drop::webview_file_drop);
}

std::string native_events_declaration()
{
    std::string out = "\n// The records that event payloads carry, as the native side writes them.\n";
    // Named apart from TabConfigArg, which page_types.cpp writes from the same shape in its AsRead
    // form; TypeScript would merge two interfaces of one name.
    out += typescript_interface("TabConfigRecord", tab_config_shape, RecordForm::AsWritten);
    out += events::typescript_interface<LoginRedirectState>("LoginRedirectStateRecord", login_redirect_state_fields);
    out += "\n// Every event the native side sends, by name, with its payload.\nexport interface NativeEventPayloads {\n";
    for (auto const& [name, type] : native_event_types())
        out += fmt::format("  '{}': {};\n", name, type);
    return out + "}\n";
}

} // namespace velk
