/*
 * Turns requests from hosted pages into events, notifications or window closings. The application
 * list and the subscription list go through one shared helper that broadcasts to the listeners,
 * while an environment address is checked first and then sent to "main" alone. When "main" does
 * not exist an event is dropped and the call still succeeds, so a success result does not prove
 * that a page received anything. No state is kept here: what the functions need comes from the
 * application or window manager passed in.
 */
#include "integration/relays.hpp"

#include "login_webview/sign_in_urls.hpp"
#include "shared/web_address.hpp"

#include "config/notify.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::integration";

// The window "main" is only the handle through which the event goes to every listener.
runtime::Result<> relay(runtime::App const& app, events::PlainEvent const& event, runtime::Json payload)
{
    if (!app.get_window("main"))
        return {};
    if (auto emitted = app.emit(std::string(event.name), std::move(payload)); !emitted)
        return runtime::fail("Failed to emit event: " + emitted.error());
    return {};
}

} // namespace

runtime::Result<> send_kanto_apps(runtime::App const& app, std::optional<std::string> const& data)
{
    runtime::log::info(log_target, "Sending kanto apps data to frontend");
    // Absent data has to be turned into an explicit JSON null. Present data travels as one JSON
    // string and is not parsed here, so the listener gets the text itself.
    return relay(app, kanto_apps_received, data ? runtime::Json(*data) : runtime::Json(nullptr));
}

runtime::Result<> save_environment_url(runtime::App const& app, std::string const& environment_url)
{
    runtime::log::info(log_target, "Environment selected: " + truncate_url_for_log(environment_url));
    // Checked before the window lookup, so a refused address is logged even while "main" is
    // missing. The caller sees the same success as for a delivered one.
    if (!is_trusted_sign_in_address(environment_url)) {
        runtime::log::warn(log_target,
            "Ignored an environment address outside the trusted domains: " + truncate_url_for_log(environment_url));
        return {};
    }
    // Only the main window's sign-in layout acts on it; no other page is told where the
    // user signs in.
    if (!app.get_window("main"))
        return {};
    if (auto emitted = app.emit_to("main", std::string(environment_selected.name), environment_url); !emitted)
        return runtime::fail("Failed to emit event: " + emitted.error());
    return {};
}

runtime::Result<> send_subscription_list(runtime::App const& app, std::string const& subscriptions)
{
    runtime::log::info(log_target, "Sending subscription list to frontend");
    return relay(app, subscription_list_received, subscriptions);
}

runtime::Result<> show_notification(runtime::App const& app, std::string const& title, std::string const& state)
{
    return notify_if_enabled(app, title, state);
}

runtime::Result<> close_all_detached_windows(WindowManager& manager)
{
    // The underscore is part of the match: "detached_7" is closed, a window labelled "detached" is
    // left alone.
    constexpr std::string_view prefix = "detached_";
    std::vector<std::string> failures;
    for (auto const& label : manager.window_labels()) {
        if (!label.starts_with(prefix))
            continue;
        // A failed close is only noted, so the remaining windows still get their turn.
        if (auto closed = manager.close_window(label); !closed)
            failures.push_back("Failed to close window " + label + ": " + closed.error());
    }
    if (failures.empty())
        return {};
    return runtime::fail(fmt::format("{}", fmt::join(failures, "; ")));
}

} // namespace velk
