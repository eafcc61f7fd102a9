#pragma once
// One running application on the GTK backend for the whole test binary: GTK opens once per
// process and WebKit keeps the thread it started on, so every test shares this application,
// its window "main" and its event loop (on a thread of its own). Tests add pages, command
// handlers and look at what the hooks and the asset handler recorded. Safe from any thread.

#include "runtime/builder.hpp"
#include "runtime/system.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gtktest {

using namespace std::chrono_literals;

// What a page reported through the command "report", with the calling web view.
struct Report {
    std::string webview;
    runtime::Json payload;
};

class Session {
public:
    // Builds and starts the application on first use.
    static Session& get();
    // Ends the loop and joins its thread (from the test environment's tear-down).
    static void shut_down();

    [[nodiscard]] runtime::App const& app() const { return *m_app; }

    // Pages of the app-local origin, by path ("/ping.html").
    void add_page(std::string const& path, std::string html);
    // Any answer of the app-local origin, by path.
    void add_asset(std::string const& path, runtime::AssetResponse response);
    // Handles the program command `command` (answer through call.responder).
    void on_command(std::string const& command, std::function<void(runtime::Invoke&)> handler);
    // Who takes the downloads the engine starts itself (none: they are refused).
    void take_downloads(std::shared_ptr<runtime::DownloadHandler> handler);

    // A local HTTPS server, trusted by this program's engine alone: "https://localhost:PORT".
    [[nodiscard]] std::string const& https_origin() const { return m_https_origin; }
    // Serves `body` at `path` of the HTTPS origin; `meta` as the server reads it
    // ({"delay_ms": N, "status": S, "headers": {...}}).
    void add_https_file(std::string const& path, std::string const& body, runtime::Json meta = nullptr);
    // How many requests for `path` the HTTPS server has had.
    [[nodiscard]] std::size_t https_requests(std::string const& path) const;

    // The waits below end as soon as what they wait for is there; their default limit only
    // says when it is taken to be lost, and a machine full of other work can take 20 s over
    // a page's load or a click's way to the page.
    // Waits for a report that `match` accepts.
    std::optional<Report> wait_report(std::function<bool(Report const&)> match, std::chrono::milliseconds timeout = 60s);
    std::optional<runtime::DeviceEvent> wait_device_event(std::function<bool(runtime::DeviceEvent const&)> match,
        std::chrono::milliseconds timeout = 60s);
    [[nodiscard]] std::size_t count_device_events(std::function<bool(runtime::DeviceEvent const&)> match) const;
    bool wait_window_event(std::string const& window, runtime::WindowEventKind kind, std::chrono::milliseconds timeout = 60s);
    // The events of `window` the hook has heard so far, in order.
    [[nodiscard]] std::vector<runtime::WindowEvent> window_events(std::string const& window) const;
    // Waits until `condition` holds, checking whenever anything was recorded.
    bool wait_until(std::function<bool()> condition, std::chrono::milliseconds timeout = 60s);

    [[nodiscard]] std::vector<Report> reports() const;
    [[nodiscard]] std::vector<std::string> asset_requests() const;
    [[nodiscard]] std::filesystem::path const& root() const { return m_root; }

    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;
    ~Session();

private:
    Session();
    [[nodiscard]] std::shared_ptr<runtime::DownloadHandler> downloads() const;
    void start_https_server();

    std::filesystem::path m_root;
    std::optional<runtime::App> m_app;
    std::thread m_loop;
    int m_https_server { -1 }; // the server's process id
    std::string m_https_origin;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, runtime::AssetResponse> m_assets;
    std::map<std::string, std::function<void(runtime::Invoke&)>> m_commands;
    std::shared_ptr<runtime::DownloadHandler> m_downloads;
    std::vector<Report> m_reports;
    std::vector<runtime::DeviceEvent> m_device_events;
    std::vector<std::pair<std::string, runtime::WindowEvent>> m_window_events;
    std::vector<std::string> m_asset_requests;
    bool m_ready { false };
    bool m_loop_ended { false }; // runtime::run() has returned on the loop thread
};

// Runs a command line; its exit status.
int shell(std::string const& command);

// The desktop the checks run on: Wayland under rig/with-wayland (GDK_BACKEND=wayland), else
// X11 (Xvfb).
[[nodiscard]] bool on_wayland();
// The program that carries out xdotool's commands on this desktop: xdotool itself, or on
// Wayland the rig's input helper, which takes the same commands.
[[nodiscard]] std::string input_tool();
// Moves the program's window titled `title` (exactly) to (x, y) on the screen where a
// Wayland compositor places every window itself; on X11, where the window's definition
// places it, does nothing. True when the window is there.
[[nodiscard]] bool place_on_wayland(std::string const& title, int x, int y);
// Where the window (titled `title`) is on the screen: what the window says on X11; on
// Wayland, where a client cannot learn it, what the compositor says.
[[nodiscard]] std::optional<runtime::PhysicalPosition> screen_position(runtime::Window const& window, std::string const& title);
// Where a check keeps its screenshot NAME: /tmp/gtk-NAME.png, or /tmp/gtk-NAME-wayland.png
// for the Wayland run, which may run beside the X11 one.
[[nodiscard]] std::string shot_file(std::string const& name);
// A command line that writes the screen's rectangle at (x, y), width by height (the whole
// screen when width is 0), to the image `file` in the format its name asks for.
[[nodiscard]] std::string screenshot_command(std::string const& file, int x = 0, int y = 0, int width = 0, int height = 0);
// The colour of the screen's pixel (x, y) as "rrggbb", or "" when it cannot be read.
[[nodiscard]] std::string screen_colour(int x, int y);

} // namespace gtktest
