#include "gtk_session.hpp"

#include <algorithm>

#include "runtime/backend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace gtktest {

namespace {

std::unique_ptr<Session> g_session;

std::filesystem::path fresh_root()
{
    std::random_device random;
    auto root = std::filesystem::temp_directory_path() / ("velk-gtk-test-" + std::to_string(random()));
    std::filesystem::create_directories(root);
    return root;
}

class SessionEnvironment : public testing::Environment {
public:
    void TearDown() override { Session::shut_down(); }
};

[[maybe_unused]] auto* const g_environment = testing::AddGlobalTestEnvironment(new SessionEnvironment);

} // namespace

Session& Session::get()
{
    if (!g_session)
        g_session.reset(new Session);
    return *g_session;
}

void Session::shut_down()
{
    g_session.reset();
}

Session::Session()
    : m_root(fresh_root())
{
    runtime::Context context;
    context.identifier = "nl.velk.qv.gtktest";
    context.product_name = "VELK QV";
    context.version = "0.5.1";
    runtime::WindowDef main;
    main.label = "main";
    main.url = "/index.html";
    main.title = "VELK QV test";
    main.width = 1024;
    main.height = 700;
    main.user_agent = "velk-qv-desktop";
    main.decorations = false;
    context.windows.push_back(main);
    context.assets = [this](std::string const& path) {
        std::lock_guard lock(m_mutex);
        m_asset_requests.push_back(path);
        m_changed.notify_all();
        auto clean = path.substr(0, path.find_first_of("?#"));
        auto asset = m_assets.find(clean);
        if (asset == m_assets.end())
            return runtime::AssetResponse { .status = 404, .content_type = "text/plain", .headers = {}, .body = "asset not found: " + clean };
        return asset->second;
    };
    m_assets["/index.html"] = runtime::AssetResponse { .status = 200, .content_type = "text/html", .headers = {},
        .body = "<!doctype html><html><body style='background:#3050a0;color:white'><h1>main window</h1></body></html>" };

    auto backend = runtime::make_default_backend();
    backend->set_data_folders(m_root / "data", m_root / "cache");

    runtime::Builder builder;
    builder.backend(std::move(backend))
        .system(std::make_shared<runtime::RecordingSystem>(m_root))
        .setup([this](runtime::App const&) -> runtime::Result<> {
            std::lock_guard lock(m_mutex);
            m_ready = true;
            m_changed.notify_all();
            return {};
        })
        .on_device_event([this](runtime::App const&, runtime::DeviceEvent const& event) {
            std::lock_guard lock(m_mutex);
            m_device_events.push_back(event);
            m_changed.notify_all();
        })
        .on_window_event([this](runtime::Window const& window, runtime::WindowEvent const& event) {
            std::lock_guard lock(m_mutex);
            m_window_events.emplace_back(window.label(), event.kind);
            m_changed.notify_all();
        })
        .invoke_handler([this](runtime::App const&, runtime::Invoke& call) {
            if (call.command == "report") {
                std::lock_guard lock(m_mutex);
                m_reports.push_back(Report { call.caller.webview_label, call.json() ? *call.json() : runtime::Json() });
                m_changed.notify_all();
                call.responder.resolve(nullptr);
                return true;
            }
            std::function<void(runtime::Invoke&)> handler;
            {
                std::lock_guard lock(m_mutex);
                auto found = m_commands.find(call.command);
                if (found == m_commands.end())
                    return false;
                handler = found->second;
            }
            handler(call);
            return true;
        });
    auto app = builder.build(std::move(context));
    if (!app) {
        ADD_FAILURE() << "the application was not built: " << app.error();
        return;
    }
    m_app = *app;
    m_loop = std::thread([app = *m_app] { runtime::run(app); });
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, 30s, [this] { return m_ready; }))
        ADD_FAILURE() << "the setup hook did not run";
}

Session::~Session()
{
    if (m_app)
        m_app->exit(0);
    if (m_loop.joinable())
        m_loop.join();
    m_app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void Session::add_page(std::string const& path, std::string html)
{
    add_asset(path, runtime::AssetResponse { .status = 200, .content_type = "text/html",
        .headers = { { "Content-Security-Policy", "default-src 'self' 'unsafe-inline'" } }, .body = std::move(html) });
}

void Session::add_asset(std::string const& path, runtime::AssetResponse response)
{
    std::lock_guard lock(m_mutex);
    m_assets[path] = std::move(response);
}

void Session::on_command(std::string const& command, std::function<void(runtime::Invoke&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_commands[command] = std::move(handler);
}

std::optional<Report> Session::wait_report(std::function<bool(Report const&)> match, std::chrono::milliseconds timeout)
{
    std::optional<Report> found;
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] {
        for (auto const& report : m_reports)
            if (match(report)) {
                found = report;
                return true;
            }
        return false;
    });
    return found;
}

std::size_t Session::count_device_events(std::function<bool(runtime::DeviceEvent const&)> match) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_device_events.begin(), m_device_events.end(), match));
}

std::optional<runtime::DeviceEvent> Session::wait_device_event(std::function<bool(runtime::DeviceEvent const&)> match,
    std::chrono::milliseconds timeout)
{
    std::optional<runtime::DeviceEvent> found;
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] {
        for (auto const& event : m_device_events)
            if (match(event)) {
                found = event;
                return true;
            }
        return false;
    });
    return found;
}

bool Session::wait_window_event(std::string const& window, runtime::WindowEventKind kind, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        for (auto const& [label, seen] : m_window_events)
            if (label == window && seen == kind)
                return true;
        return false;
    });
}

bool Session::wait_until(std::function<bool()> condition, std::chrono::milliseconds timeout)
{
    // Conditions that depend on the native side are polled as well as woken by records.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 50ms);
    }
    return condition();
}

std::vector<Report> Session::reports() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

std::vector<std::string> Session::asset_requests() const
{
    std::lock_guard lock(m_mutex);
    return m_asset_requests;
}

int shell(std::string const& command)
{
    return std::system(command.c_str());
}

} // namespace gtktest
