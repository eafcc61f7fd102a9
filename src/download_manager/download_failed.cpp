#include "download_manager/download_failed.hpp"

#include "config/notify.hpp"

#include "runtime/log.hpp"

namespace velk::downloads {

namespace {

// The report comes from the page's navigation guard, whose lines are the navigation's.
constexpr char const log_target[] = "app_lib::navigation";

} // namespace

runtime::Result<> emit_download_failed(runtime::App const& app, std::string const& url, std::string const& error)
{
    // The notification service answers over the session bus, and this runs on the main
    // thread as often as not: on the task pool, a service that is slow to answer holds up
    // nothing but the notification.
    app.spawn([app, error] {
        if (auto shown = notify_if_enabled(app, failed_notification_title, error); !shown)
            runtime::log::warn(log_target, "Failed to show download error notification: " + shown.error());
    });
    if (!app.get_window("main"))
        return runtime::fail("Main window not found");
    if (auto emitted = app.emit(std::string(download_failed.name), events::payload_of(download_failed, DownloadFailed { url, error })); !emitted)
        return runtime::fail("Failed to emit event: " + emitted.error());
    return {};
}

} // namespace velk::downloads
