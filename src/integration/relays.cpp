#include "integration/relays.hpp"

#include "login_webview/sign_in_urls.hpp"
#include "login_webview/web_address.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::integration";

// The window "main" is only the handle through which the event goes to every listener.
runtime::Result<> relay(runtime::App const& app, std::string const& event, runtime::Json payload)
{
    if (!app.get_window("main"))
        return {};
    if (auto emitted = app.emit(event, std::move(payload)); !emitted)
        return runtime::fail("Failed to emit event: " + emitted.error());
    return {};
}

} // namespace

runtime::Result<> send_kanto_apps(runtime::App const& app, std::optional<std::string> const& data)
{
    runtime::log::info(log_target, "Sending kanto apps data to frontend");
    return relay(app, "kanto-apps-received", data ? runtime::Json(*data) : runtime::Json(nullptr));
}

runtime::Result<> save_environment_url(runtime::App const& app, std::string const& environment_url)
{
    runtime::log::info(log_target, "Environment selected: " + truncate_url_for_log(environment_url));
    if (!is_trusted_sign_in_address(environment_url)) {
        runtime::log::warn(log_target,
            "Ignored an environment address outside the trusted domains: " + truncate_url_for_log(environment_url));
        return {};
    }
    return relay(app, "environment-selected", environment_url);
}

} // namespace velk
