/*
 * Saves, restores and clears the engine's cookies through the main window's web view. Each command
 * fetches one shared CookieManager from the application's registry and runs its work inside that
 * manager's turns, so the three never overlap. A save copies the engine's cookies to the file, a
 * restore sets those not yet expired, and a clear empties both places. Missing windows and file
 * errors end a command, while a single cookie that fails is logged and passed over.
 */
#include "cookie_manager/cookie_commands.hpp"

#include "cookie_manager/cookie_file_text.hpp"
#include "cookie_manager/one_at_a_time.hpp"
#include "cookie_manager/saved_cookies_file.hpp"

#include "runtime/log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::cookie_manager";
constexpr char const main_label[] = "main";

// What the three commands share for the life of the application: their turns and the
// saved file. Registered by the first command that needs it.
struct CookieManager {
    // Every command must run through this one object; work started outside it could overlap a save
    // or a clear.
    OneAtATime turns;
    SavedCookiesFile file;
};

std::shared_ptr<CookieManager> cookie_manager(runtime::App const& app)
{
    if (auto found = app.state<CookieManager>())
        return found;
    // Two first calls may race here; the registry keeps the first, and both use it.
    app.manage(std::make_shared<CookieManager>());
    // Looked up again instead of returning the new object, which may have lost the race; two
    // managers would mean two separate queues of turns.
    return app.state<CookieManager>();
}

runtime::Result<runtime::Webview> main_webview(runtime::App const& app)
{
    if (!app.get_window(main_label))
        return runtime::fail("Main window not found");
    auto webview = app.get_webview(main_label);
    if (!webview)
        return runtime::fail("Main webview not found");
    return *webview;
}

runtime::Result<std::vector<runtime::Cookie>> store_cookies(runtime::Webview const& webview)
{
    auto cookies = webview.cookies();
    if (!cookies)
        return runtime::fail("Failed to get cookies: " + cookies.error());
    return cookies;
}

// Whole seconds since the epoch from the system clock, since expiry times must hold across
// restarts.
std::int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The cookies are read before the file is touched, so a missing window or a refusing engine leaves
// the earlier file in place.
runtime::Result<> save(runtime::App const& app, SavedCookiesFile& file)
{
    runtime::log::info(log_target, "Saving cookies to persistent storage...");
    auto webview = TRY(main_webview(app));
    std::vector<CookieInfo> saved;
    for (auto const& cookie : TRY(store_cookies(webview)))
        saved.push_back(cookie_info_from(cookie));
    auto path = TRY(cookies_file_path(app));
    // A false result without an error ends the command as a success, but without the line that
    // reports saved cookies.
    if (!TRY(file.write(app, path, cookie_file_text(saved), saved.size())))
        return {};
    runtime::log::info(log_target, fmt::format("Saved {} cookies to: {}", saved.size(), path.string()));
    return {};
}

// A saved session that cannot be read now is left in place for a later start (or a
// secret store that comes later), and the log says so: the reply alone reaches no one.
template<typename Value>
runtime::Result<Value> kept_unrestored(std::filesystem::path const& path, runtime::Result<Value> outcome)
{
    if (!outcome)
        runtime::log::warn(log_target,
            fmt::format("Saved cookies not restored, {} is kept as it is: {}", path.string(), outcome.error()));
    return outcome;
}

runtime::Result<std::string> restore(runtime::App const& app, SavedCookiesFile const& file)
{
    auto path = TRY(cookies_file_path(app));
    // An empty optional means that no file exists, which is a normal reply and not a failure.
    auto text = TRY(kept_unrestored(path, file.read(app, path)));
    if (!text) {
        runtime::log::info(log_target, "No saved cookies found at: " + path.string());
        return std::string("No saved cookies found");
    }
    auto parsed = parse_cookie_file_text(*text);
    // The prefix is added before kept_unrestored runs, so the log and the reply carry the same
    // text.
    if (!parsed)
        parsed = runtime::fail("Failed to parse cookies: " + parsed.error());
    auto saved = TRY(kept_unrestored(path, std::move(parsed)));
    // Asked for only once there is something to restore, so a missing file gives its reply even
    // without a main window.
    auto webview = TRY(main_webview(app));

    // Read once, so all cookies are judged against the same moment.
    auto now = now_seconds();
    std::size_t restored = 0;
    for (auto const& info : saved) {
        auto cookie = cookie_to_restore(info, now);
        if (!cookie) {
            runtime::log::debug(log_target, "Skipped expired cookie '" + info.name + "'");
            continue;
        }
        // One refused cookie does not stop the rest. Of three saved cookies with one expired and
        // one refused, the reply is "Restored 1 cookies".
        if (auto set = webview.set_cookie(*cookie); !set) {
            runtime::log::warn(log_target, fmt::format("Failed to set cookie '{}': {}", info.name, set.error()));
            continue;
        }
        ++restored;
    }
    auto reply = fmt::format("Restored {} cookies", restored);
    runtime::log::info(log_target, reply);
    return reply;
}

// The engine's cookies go first, then the file, then its leftovers. A cookie the engine will not
// delete is only logged, but a cookie file that stays makes the command fail, since a later
// restore would bring the session back.
runtime::Result<> clear(runtime::App const& app)
{
    runtime::log::info(log_target, "Clearing all cookies...");
    auto webview = TRY(main_webview(app));
    for (auto const& cookie : TRY(store_cookies(webview)))
        if (auto deleted = webview.delete_cookie(cookie); !deleted)
            runtime::log::warn(log_target, fmt::format("Failed to delete cookie '{}': {}", cookie.name, deleted.error()));

    auto path = TRY(cookies_file_path(app));
    std::error_code error;
    // The link itself is checked, so a link with a missing target is removed too.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        if (!std::filesystem::remove(path, error) || error) {
            auto text = "Failed to delete cookies file: " + (error ? error.message() : std::string("not removed"));
            runtime::log::warn(log_target, text);
            return runtime::fail(text);
        }
        runtime::log::info(log_target, "Deleted saved cookies file");
    }
    // What a killed save left, and what was kept of a file that could not be read, hold
    // the session as much as the file did.
    if (auto removed = remove_cookie_leftovers(path); !removed)
        runtime::log::warn(log_target, "Failed to delete the leftovers of the cookies file: " + removed.error());
    runtime::log::info(log_target, "All cookies cleared successfully");
    return {};
}

} // namespace

runtime::Result<> save_cookies(runtime::App const& app)
{
    // The shared pointer keeps the turns and the file alive while this call waits and works.
    auto manager = cookie_manager(app);
    return manager->turns.run([&] { return save(app, manager->file); });
}

runtime::Result<std::string> restore_cookies(runtime::App const& app)
{
    auto manager = cookie_manager(app);
    return manager->turns.run([&] { return restore(app, manager->file); });
}

runtime::Result<> clear_cookies(runtime::App const& app)
{
    auto manager = cookie_manager(app);
    return manager->turns.run([&] { return clear(app); });
}

} // namespace velk
