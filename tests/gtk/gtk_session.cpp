/*
 * Runs one real application on a thread of its own and lets tests on another thread drive it and
 * wait for what it does. The first `Session::get` starts a local HTTPS server, builds the
 * application on a backend that trusts that server's certificate, and returns after the setup hook
 * has run or its wait has timed out. Callbacks from the application append to records under
 * `m_mutex` and signal `m_changed`; the waiting methods search those records, which are kept for
 * the session's whole life. The free functions at the end run command-line tools to send input and
 * read the screen, choosing between X11 and Wayland at each call.
 */
#include "gtk_session.hpp"

#include "manifest/access_list.hpp"
#include "manifest/default_icon.hpp"

#include "runtime/backend.hpp"
#include "runtime/gtk_testing.hpp"
#include "velk/build_settings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is passed to `posix_spawnp` so that the server
// inherits the environment.
extern char** environ;

namespace gtktest {

namespace {

// Null until the first `get` and again after `shut_down`.
std::unique_ptr<Session> g_session;

// A file that cannot be opened gives an empty string, not an error; `start_https_server` relies on
// that to notice a missing port file.
std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The random suffix keeps runs side by side out of each other's folders. The session's destructor
// removes the folder again.
std::filesystem::path fresh_root()
{
    std::random_device random;
    auto root = std::filesystem::temp_directory_path() / ("velk-gtk-test-" + std::to_string(random()));
    std::filesystem::create_directories(root);
    return root;
}

// GoogleTest calls `TearDown` after the last test, so the session ends while the program is still
// running normally and not during the destruction of statics.
class SessionEnvironment : public testing::Environment {
public:
    void TearDown() override { Session::shut_down(); }
};

// The initializer registers the environment before `main` starts. GoogleTest owns the object from
// then on and deletes it, so nothing here may; the variable exists only to make the call happen.
[[maybe_unused]] auto* const g_environment = testing::AddGlobalTestEnvironment(new SessionEnvironment);

} // namespace

// Creation takes no lock, so the first call has to come from one thread, the one that runs the
// tests.
Session& Session::get()
{
    if (!g_session)
        g_session.reset(new Session);
    return *g_session;
}

// Does nothing if no test ever asked for the session.
void Session::shut_down()
{
    g_session.reset();
}

// The order matters: pages and certificate must be in place before the application is built, and
// the application before its loop starts. If the build fails, the constructor returns with `m_app`
// empty and no thread, a state the destructor handles.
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
    // Every window shows the program's icon, as the program's own windows do.
    context.default_icon = velk::as_icon(velk::default_window_icon());
    // Real windows judge plugin commands by the program's own list.
    if (auto acl = velk::program_access_list())
        context.acl = *acl;
    else
        ADD_FAILURE() << acl.error();
    // Answers the application's requests for its own pages. The path is recorded just as it was
    // asked for, while the lookup drops any query or fragment: "/a.html?x=1" is recorded whole and
    // served from "/a.html".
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
    // Written without the lock, since no application exists yet that could ask for it.
    m_assets["/index.html"] = runtime::AssetResponse { .status = 200, .content_type = "text/html", .headers = {},
        .body = "<!doctype html><html><body style='background:#3050a0;color:white'><h1>main window</h1></body></html>" };

    // Must come before the backend is made, because the certificate read in the next statement is
    // created here.
    start_https_server();
    auto backend = runtime::gtk::make_backend_trusting(
        runtime::gtk::TestCertificate { .host = "localhost", .pem = read_file(m_root / "tls" / "cert.pem") });
    // Keeping the engine's data and cache under `m_root` gives each run an empty profile that goes
    // away with the folder.
    backend->set_data_folders(m_root / "data", m_root / "cache");

    // The engine's downloads go to whichever handler the test set.
    class Downloads final : public runtime::DownloadHandler {
    public:
        explicit Downloads(Session& session)
            : m_session(session)
        {
        }
        runtime::Result<std::filesystem::path> destination(runtime::App const& app, runtime::EngineDownload const& download) override
        {
            // The shared pointer is copied under the lock and used after the lock is released, so
            // the handler stays alive through the call even if a test replaces it meanwhile.
            auto handler = m_session.downloads();
            return handler ? handler->destination(app, download) : runtime::fail(std::string("no download handler"));
        }
        void finished(runtime::App const& app, runtime::EngineDownload const& download, runtime::Result<std::uint64_t> outcome) override
        {
            // Without a handler the outcome is dropped.
            if (auto handler = m_session.downloads())
                handler->finished(app, download, std::move(outcome));
        }

    private:
        Session& m_session;
    };

    runtime::Builder builder;
    builder.downloads(std::make_shared<Downloads>(*this));
    builder.backend(std::move(backend))
        .system(std::make_shared<runtime::RecordingSystem>(m_root))
        .setup([this](runtime::App const&) -> runtime::Result<> {
            // The constructor waits for this flag before it hands the session to a test.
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
            m_window_events.emplace_back(window.label(), event);
            m_changed.notify_all();
        })
        .invoke_handler([this](runtime::App const&, runtime::Invoke& call) {
            // "report" is answered here before the table of commands is searched, so a handler
            // registered under that name with `on_command` would not be reached.
            if (call.command == "report") {
                std::lock_guard lock(m_mutex);
                // A call without JSON is still recorded, with a default payload, so those who read
                // reports must check the payload's type first.
                m_reports.push_back(Report { call.caller.webview_label, call.json() ? *call.json() : runtime::Json() });
                m_changed.notify_all();
                call.responder.resolve(nullptr);
                return true;
            }
            std::function<void(runtime::Invoke&)> handler;
            {
                // The handler is copied out under the lock and called after it is released. It may
                // then use the session itself, and other threads can go on recording while it
                // runs.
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
    // The thread holds its own copy of the application handle, so the `m_app.reset()` in the
    // destructor does not take it from under the loop.
    m_loop = std::thread([this, app = *m_app] {
        runtime::run(app);
        // The notice is given with the lock held. The destructor can see the flag only after this
        // thread lets the lock go, by which time the thread has finished with `m_changed`.
        std::lock_guard lock(m_mutex);
        m_loop_ended = true;
        m_changed.notify_all();
    });
    // A setup hook that does not run within 30 s is recorded as a test failure, but the session is
    // still handed out.
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, 30s, [this] { return m_ready; }))
        ADD_FAILURE() << "the setup hook did not run";
}

// The loop is asked to end and waited for before the server is stopped and the folder removed,
// since the engine may use both until then.
Session::~Session()
{
    if (m_app)
        m_app->exit(0);
    // WebKit's per-thread clean-up can block for good once the thread it started on exits,
    // so the loop thread is not joined: once its loop has ended it is left to the process's
    // end, which main() brings about with _exit.
    if (m_loop.joinable()) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 30s, [this] { return m_loop_ended; }))
            ADD_FAILURE() << "the event loop did not end";
        lock.unlock();
        m_loop.detach();
    }
    m_app.reset();
    // The check matters beyond "was it started": `kill` with 0 or a negative number signals whole
    // process groups. `waitpid` then collects the ended server so that no zombie is left.
    if (m_https_server > 0) {
        kill(m_https_server, SIGTERM);
        waitpid(m_https_server, nullptr, 0);
    }
    // With an error code the removal reports trouble there and does not throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

// Makes the certificate, starts the server and waits for the file in which it tells its port. If
// openssl or the start fails, the method returns early and leaves `m_https_origin` unset, with the
// failure already recorded for the test.
void Session::start_https_server()
{
    auto tls = m_root / "tls";
    std::filesystem::create_directories(tls);
    std::filesystem::create_directories(m_root / "https");
    // A certificate of this run's own, for localhost only.
    auto made = shell(fmt::format("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                                  " -subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout '{0}/key.pem'"
                                  " -out '{0}/cert.pem' >/dev/null 2>&1",
        tls.string()));
    if (made != 0) {
        ADD_FAILURE() << "openssl could not make the test certificate";
        return;
    }
    auto script = std::filesystem::path(velk::build::source_dir) / "tests" / "gtk" / "tls_server.py";
    auto port_file = tls / "port";
    std::vector<std::string> args { "python3", script.string(), "--root", (m_root / "https").string(), "--cert",
        (tls / "cert.pem").string(), "--key", (tls / "key.pem").string(), "--port-file", port_file.string() };
    // `argv` points into the strings of `args`, so `args` must not change or go away before the
    // spawn call has returned. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // `posix_spawnp` returns an error number directly, and any value but 0 means that no process
    // was started.
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "the HTTPS server did not start";
        return;
    }
    // Stored before the wait, so that the destructor stops the server even if it never tells its
    // port.
    m_https_server = pid;
    // After 20 s the loop gives up; the read that follows then finds no file and yields the empty
    // string checked below.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(port_file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    auto port = read_file(port_file);
    if (port.empty())
        ADD_FAILURE() << "the HTTPS server did not say its port";
    // The file's text is used as it stands, so it has to hold the bare port number without a line
    // end.
    m_https_origin = "https://localhost:" + port;
}

// A null handler is allowed: `Downloads` then refuses each new download.
void Session::take_downloads(std::shared_ptr<runtime::DownloadHandler> handler)
{
    std::lock_guard lock(m_mutex);
    m_downloads = std::move(handler);
}

std::shared_ptr<runtime::DownloadHandler> Session::downloads() const
{
    std::lock_guard lock(m_mutex);
    return m_downloads;
}

// `relative_path` takes off the leading slash; joined with an absolute path, `m_root` would be
// discarded. "/files/a.bin" becomes "https/files/a.bin" under the root, with its metadata beside
// it in "a.bin.json".
void Session::add_https_file(std::string const& path, std::string const& body, runtime::Json meta)
{
    auto file = m_root / "https" / std::filesystem::path(path).relative_path();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body;
    auto sidecar = file;
    sidecar += ".json";
    // Null metadata removes the side file, so an earlier call for the same path leaves nothing
    // behind.
    if (meta.is_null())
        std::filesystem::remove(sidecar);
    else
        std::ofstream(sidecar, std::ios::binary) << meta.dump();
}

// Counts the lines of the server's log that equal `path` exactly. If there is no folder or no log
// yet, the count is 0.
std::size_t Session::https_requests(std::string const& path) const
{
    // The server names the file after its folder's real path.
    std::error_code error;
    auto log = std::filesystem::canonical(m_root / "https", error);
    if (error)
        return 0;
    // `+=` appends to the last name without a separator, so the log is "https.requests" beside the
    // folder and not a file inside it, where it could be served.
    log += ".requests";
    std::ifstream in(log);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        count += line == path ? 1 : 0;
    return count;
}

// The policy admits inline scripts and styles, which the test pages need in order to report
// anything.
void Session::add_page(std::string const& path, std::string html)
{
    add_asset(path, runtime::AssetResponse { .status = 200, .content_type = "text/html",
        .headers = { { "Content-Security-Policy", "default-src 'self' 'unsafe-inline'" } }, .body = std::move(html) });
}

// An asset already stored under the path is replaced; the next request for it gets the new one.
void Session::add_asset(std::string const& path, runtime::AssetResponse response)
{
    std::lock_guard lock(m_mutex);
    m_assets[path] = std::move(response);
}

// A later handler for the same command replaces the earlier one, and the last one stays for the
// tests that follow.
void Session::on_command(std::string const& command, std::function<void(runtime::Invoke&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_commands[command] = std::move(handler);
}

// The search starts at the oldest report, so one that came before the call also counts and the
// earliest match is returned. A test that repeats a step needs a `match` that tells the new report
// from the old. `match` runs with `m_mutex` held, so it should look only at the report it is
// given.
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

// Works as `wait_report` does: earlier events count, the oldest match is returned, and `match`
// runs under the lock.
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

// An event recorded before the call satisfies it at once. To wait for a second event of the same
// kind, compare counts from `window_events` inside `wait_until`.
bool Session::wait_window_event(std::string const& window, runtime::WindowEventKind kind, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        for (auto const& [label, seen] : m_window_events)
            if (label == window && seen.kind == kind)
                return true;
        return false;
    });
}

std::vector<runtime::WindowEvent> Session::window_events(std::string const& window) const
{
    std::lock_guard lock(m_mutex);
    std::vector<runtime::WindowEvent> out;
    for (auto const& [label, event] : m_window_events)
        if (label == window)
            out.push_back(event);
    return out;
}

// Unlike the `match` functions, `condition` is called without the lock, so it may use `reports()`
// and the other methods that take it.
bool Session::wait_until(std::function<bool()> condition, std::chrono::milliseconds timeout)
{
    // Conditions that depend on the native side are polled as well as woken by records.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::unique_lock lock(m_mutex);
        // There is no predicate here because any wake-up, even a spurious one, only leads to
        // another check of the condition.
        m_changed.wait_for(lock, 50ms);
    }
    // One last check after the deadline catches a change made during the final wait, and lets a
    // timeout of zero still test once.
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

// The result is a wait status, not a plain exit code: on Linux an exit with 1 comes back as 256.
// Compare it only with 0.
int shell(std::string const& command)
{
    return std::system(command.c_str());
}

bool on_wayland()
{
    auto const* desktop = std::getenv("RIG_DESKTOP");
    return desktop && std::string_view(desktop) == "wayland";
}

// The result is pasted into shell command lines, so the Wayland program's path is quoted to stay
// one word if it has spaces. Callers write the same subcommands for both tools.
std::string input_tool()
{
    if (!on_wayland())
        return "xdotool";
    auto const* program = std::getenv("VELK_WL_INPUT_PROGRAM");
    return fmt::format("'{}'", program ? program : "velk_wl_input");
}

namespace {

// The first line the command printed, without its line end; empty when it printed none.
std::string first_line_of(std::string const& command)
{
    std::string line;
    if (auto* pipe = popen(command.c_str(), "r")) {
        // One `fgets` reads at most 255 characters, so a longer first line is cut there.
        char buffer[256] {};
        if (std::fgets(buffer, sizeof buffer, pipe))
            line = std::string(buffer, std::strcspn(buffer, "\n"));
        pclose(pipe);
    }
    return line;
}

// The compositor's id of this process's window titled `title`, waited for up to 10 s.
std::string wayland_window_id(std::string const& title)
{
    // The process id keeps out windows of other test runs. The title is placed in a pattern
    // anchored at both ends, so a longer title that merely contains it does not match.
    auto const search = fmt::format("{} search --pid {} --name '^{}$'", input_tool(), ::getpid(), title);
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto id = first_line_of(search);
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

} // namespace

bool place_on_wayland(std::string const& title, int x, int y)
{
    // On X11 nothing is moved and the answer is true, so a test can require success without asking
    // which desktop it runs on.
    if (!on_wayland())
        return true;
    auto id = wayland_window_id(title);
    return !id.empty() && shell(fmt::format("{} windowmove {} {} {}", input_tool(), id, x, y)) == 0;
}

std::optional<runtime::PhysicalPosition> screen_position(runtime::Window const& window, std::string const& title)
{
    // On X11 the window knows its own place on the screen. Wayland does not tell a client where
    // its window is, so there the compositor is asked through the input tool.
    if (!on_wayland()) {
        auto position = window.inner_position();
        return position ? std::optional(*position) : std::nullopt;
    }
    auto id = wayland_window_id(title);
    if (id.empty())
        return std::nullopt;
    // `first_line_of` returns a single line, so the pipeline joins the two values: "X=12" and
    // "Y=34" on separate lines become "12 34 ". X has to be printed before Y.
    auto const geometry = fmt::format("{} getwindowgeometry --shell {} | grep -E '^[XY]=' | cut -d= -f2 | tr '\\n' ' '", input_tool(), id);
    int x = 0;
    int y = 0;
    // Empty or partial output gives fewer than two numbers and counts as no position.
    if (std::sscanf(first_line_of(geometry).c_str(), "%d %d", &x, &y) != 2)
        return std::nullopt;
    return runtime::PhysicalPosition { x, y };
}

std::string shot_file(std::string const& name)
{
    return fmt::format("/tmp/gtk-{}{}.png", name, on_wayland() ? "-wayland" : "");
}

// A width of 0 asks for the whole screen, and x, y and height are then ignored. `file` may carry
// an ImageMagick format prefix, as `screen_colour` uses. The cropped forms ask for 8 bits a
// channel, which makes a colour written as text exactly six hex digits.
std::string screenshot_command(std::string const& file, int x, int y, int width, int height)
{
    if (on_wayland()) {
        if (width == 0)
            return fmt::format("grim - | convert - '{}'", file);
        return fmt::format("grim -g '{},{} {}x{}' - | convert - -depth 8 '{}'", x, y, width, height, file);
    }
    if (width == 0)
        return fmt::format("import -window root '{}'", file);
    return fmt::format("import -window root -crop {}x{}+{}+{} +repage -depth 8 '{}'", width, height, x, y, file);
}

std::string screen_colour(int x, int y)
{
    // The process id in the name keeps test processes running at once from reading each other's
    // pixel.
    auto file = std::filesystem::temp_directory_path() / fmt::format("velk-pixel-{}.txt", ::getpid());
    if (shell(screenshot_command("txt:" + file.string(), x, y, 1, 1)) != 0)
        return "";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(file);
    // ImageMagick's text form begins with a header line that itself starts with '#', so the search
    // begins at the first line's end. A pixel line such as "0,0: (192,48,32) #C03020" then gives
    // "C03020". With no line end or no second '#', the result is the empty string.
    auto hash = text.str().find('#', text.str().find('\n'));
    if (hash == std::string::npos)
        return "";
    auto colour = text.str().substr(hash + 1, 6);
    // Lowered so that callers can compare with colours written in small letters, such as "c03020".
    for (auto& c : colour)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return colour;
}

} // namespace gtktest
