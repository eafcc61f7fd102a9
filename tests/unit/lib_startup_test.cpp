// Start-up, second starts and shutdown of the assembled program on the headless backend.

#include "config/config_state.hpp"
#include "config/config_store.hpp"
#include "input/shortcut_state.hpp"
#include "lib/app_builder.hpp"
#include "navigation/deep_link_text.hpp"
#include "login_webview/login_webview_state.hpp"
#include "manifest/app_context.hpp"
#include "window_manager/window_manager.hpp"

#include "support/files.hpp"
#include "support/program.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testsupport::read_text;
using testsupport::write_text;
using namespace std::chrono_literals;

namespace {

std::string log_text()
{
    return read_text(runtime::log::current_file());
}

bool logged(std::string const& line)
{
    return log_text().find(line) != std::string::npos;
}

// Waits (bounded) for something another thread does; the test then asserts on it.
bool eventually(std::function<bool()> const& condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

std::size_t count(std::vector<std::string> const& items, std::string const& item)
{
    return static_cast<std::size_t>(std::count(items.begin(), items.end(), item));
}

class StartupTest : public ::testing::Test {
protected:
    // Files and failures the test prepares are in place before the program starts.
    void start(testsupport::TestApp::Prepare prepare = {}) { m_app = testsupport::start_program(std::move(prepare)); }

    void TearDown() override
    {
        m_app.reset();
        runtime::log::clear_target();
    }

    runtime::App const& app() const { return m_app->app(); }
    runtime::HeadlessDriver& driver() { return m_app->driver(); }

    static fs::path settings_file(runtime::SystemServices const& system)
    {
        return *system.known_folder(runtime::KnownFolder::AppConfig) / "app-settings.json";
    }
    static fs::path cookie_file(runtime::SystemServices const& system)
    {
        return *system.known_folder(runtime::KnownFolder::AppConfig) / "saved_cookies.json";
    }
    fs::path settings_file() const { return settings_file(app().system()); }
    fs::path cookie_file() const { return cookie_file(app().system()); }

    static std::string record_text(std::function<void(runtime::Json&)> change)
    {
        auto json = velk::app_config_to_json(velk::default_config());
        change(json);
        return json.dump(2);
    }

    bool precreated()
    {
        return eventually([&] {
            auto labels = driver().window_labels();
            return count(labels, "settings") == 1 && count(labels, "updater") == 1;
        });
    }

    std::unique_ptr<testsupport::TestApp> m_app;
};

} // namespace

TEST_F(StartupTest, FirstStartWritesDefaultsAndRegistersEverything)
{
    start();
    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(velk::default_config()));
    EXPECT_TRUE(logged("[app_lib::config][INFO] [Config] Saving migrated config to disk\n"));
    EXPECT_TRUE(logged("[app_lib][INFO] [DeepLink] Successfully registered deep link schemes\n"));
    EXPECT_EQ(m_app->system().registered_schemes(), std::vector<std::string> { "velk-qv-desktop" });
    EXPECT_EQ(runtime::log::current_file(),
        *app().system().known_folder(runtime::KnownFolder::AppLog) / "velk-qv.log");

    auto state = app().state<velk::ConfigState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->config(), velk::default_config());
    EXPECT_FALSE(state->is_dirty());
    auto windows = app().state<velk::WindowManager>();
    ASSERT_NE(windows, nullptr);
    EXPECT_TRUE(windows->get_window_layout("main").has_value());
    EXPECT_NE(app().state<velk::ShortcutState>(), nullptr);
    ASSERT_NE(app().state<velk::LoginWebviewState>(), nullptr);
    EXPECT_FALSE(app().state<velk::LoginWebviewState>()->last_browser_url()->has_value());

    // startMaximized is on by default.
    EXPECT_TRUE(driver().window("main")->maximized);
    EXPECT_TRUE(logged("[app_lib][INFO] Maximized main window on startup\n"));

    ASSERT_TRUE(precreated());
    EXPECT_TRUE(eventually([] { return logged("[app_lib][INFO] [Setup] Updater window pre-created successfully\n"); }));
    EXPECT_TRUE(logged("[app_lib][INFO] [Setup] Settings window pre-created successfully\n"));
    EXPECT_FALSE(driver().window("settings")->visible);
}

TEST_F(StartupTest, StoredVersionDecidesTheMigrationWrittenBackAtStart)
{
    struct Case {
        char const* name;
        std::optional<std::string> stored;
        bool cookies_kept;
    };
    Case const cases[] = {
        { "no appVersion", std::nullopt, false },
        { "0.4.9", "0.4.9", false },
        { "0.6.0", "0.6.0", true },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto stored = record_text([&](runtime::Json& json) {
            if (test.stored)
                json["appVersion"] = *test.stored;
            else
                json.erase("appVersion");
            json["theme"] = "dark";
        });
        start([&](runtime::RecordingSystem& system) {
            write_text(settings_file(system), stored);
            write_text(cookie_file(system), "[]");
        });
        auto expected = velk::default_config();
        expected.theme = "dark";
        EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(expected));
        EXPECT_EQ(fs::exists(cookie_file()), test.cookies_kept);
        EXPECT_TRUE(logged("[Config] Saving migrated config to disk"));
        TearDown();
    }
}

TEST_F(StartupTest, TemporariesOfSavesKilledWhileWritingAreRemoved)
{
    auto folder = fs::path();
    std::vector<std::string> const leftovers { "app-settings.json.4242-0.tmp", "app-settings.json.4242-1.tmp",
        "saved_cookies.json.4243-0.tmp" };
    start([&](runtime::RecordingSystem& system) {
        folder = settings_file(system).parent_path();
        for (auto const& name : leftovers)
            write_text(folder / name, R"([{"name":"velk_session","value":"left-over"}])");
        write_text(folder / "notes.tmp", "not the program's");
    });
    for (auto const& name : leftovers)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / "notes.tmp"));
    EXPECT_TRUE(logged("[app_lib::config][INFO] [Config] Removed 2 temporary files of interrupted saves\n"));
    EXPECT_TRUE(logged("[app_lib::cookie_manager][INFO] Removed 1 temporary files of interrupted cookie saves\n"));
}

TEST_F(StartupTest, CurrentFileIsNotRewrittenAndStartMaximizedOffLeavesMainAlone)
{
    auto stored = record_text([](runtime::Json& json) { json["startMaximized"] = false; });
    start([&](runtime::RecordingSystem& system) { write_text(settings_file(system), stored); });
    EXPECT_EQ(read_text(settings_file()), stored);
    EXPECT_FALSE(logged("Saving migrated config"));
    EXPECT_FALSE(driver().window("main")->maximized);
    EXPECT_FALSE(logged("Maximized main window"));
    EXPECT_FALSE(app().state<velk::ConfigState>()->config().start_maximized);
}

TEST_F(StartupTest, UnparsableFileIsLeftUnchangedAndDefaultsAreUsed)
{
    start([&](runtime::RecordingSystem& system) { write_text(settings_file(system), "{\"theme\": "); });
    EXPECT_EQ(read_text(settings_file()), "{\"theme\": ");
    EXPECT_TRUE(logged("[app_lib][ERROR] Failed to parse config JSON: "));
    auto state = app().state<velk::ConfigState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->config(), velk::default_config());
    EXPECT_FALSE(state->is_dirty());
}

TEST_F(StartupTest, FailedSchemeRegistrationIsOnlyLogged)
{
    start([](runtime::RecordingSystem& system) { system.fail("register_url_scheme", "xdg-mime missing"); });
    EXPECT_TRUE(logged("[app_lib][ERROR] [DeepLink] Failed to register deep link schemes: xdg-mime missing\n"));
    EXPECT_FALSE(logged("Successfully registered deep link schemes"));
    EXPECT_NE(app().state<velk::LoginWebviewState>(), nullptr);
}

TEST_F(StartupTest, WithoutALogFileTheProgramStartsAndLogsToStandardError)
{
    testing::internal::CaptureStderr();
    start([](runtime::RecordingSystem& system) { system.fail("known_folder:AppLog", "no state dir"); });
    EXPECT_NE(app().state<velk::ConfigState>(), nullptr);
    ASSERT_TRUE(precreated());
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[app_lib][ERROR] [Setup] Logging to standard error: no state dir\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[app_lib::config][INFO] [Config] Saving migrated config to disk\n"), std::string::npos) << err;
}

TEST_F(StartupTest, ClosingMainSavesUnsavedSettingsClosesTheRestAndExitsZero)
{
    start();
    ASSERT_TRUE(precreated());
    auto state = app().state<velk::ConfigState>();
    auto changed = velk::default_config();
    changed.zoom_level = 1.25;
    state->replace(changed);

    driver().close_by_user("main");
    EXPECT_EQ(m_app->wait_exit(), std::optional<int>(0));
    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(changed));
    EXPECT_TRUE(logged("[app_lib][INFO] [Shutdown] Config saved successfully\n"));
    EXPECT_TRUE(state->shutdown_requested());
    // The shutdown save leaves the dirty flag alone.
    EXPECT_TRUE(state->is_dirty());
    // The close requests were handled before the loop ended: the windows are gone.
    for (auto label : { "settings", "updater" }) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(driver().window(label));
    }
}

TEST_F(StartupTest, ChangedSettingsAreSavedTwoSecondsOnByTheLoopsTimer)
{
    start();
    auto state = app().state<velk::ConfigState>();
    auto changed = velk::default_config();
    changed.theme = "dark";
    state->replace(changed);
    driver().advance(std::chrono::milliseconds(1000));
    EXPECT_NE(read_text(settings_file()), *velk::app_config_file_text(changed));
    driver().advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(eventually([&] { return read_text(settings_file()) == *velk::app_config_file_text(changed); }));
    EXPECT_TRUE(eventually([&] { return !state->is_dirty(); }));
    EXPECT_TRUE(logged("[app_lib::config][INFO] [Config] Auto-saved to disk\n"));
}

TEST_F(StartupTest, PreCreationWaitsForMainAndGivesUpAfterTwentySeconds)
{
    // A context without "main": setup does not find it.
    auto context = velk::build_app_context();
    ASSERT_TRUE(context.has_value());
    auto without_main = velk::to_runtime_context(*context);
    auto main_def = without_main.windows.at(0);
    without_main.windows.clear();

    {
        m_app = std::make_unique<testsupport::TestApp>([](runtime::Builder& builder) { velk::configure_builder(builder); },
            without_main);
        driver().advance(std::chrono::milliseconds(5000));
        EXPECT_FALSE(driver().window("settings"));
        // "main" comes: the windows are built at once.
        ASSERT_TRUE(app().create_window(main_def).has_value());
        EXPECT_TRUE(precreated());
        EXPECT_TRUE(logged("[app_lib][INFO] [Setup] Updater window pre-created successfully\n"));
        driver().advance(std::chrono::milliseconds(20000));
        EXPECT_FALSE(logged("Main window not ready"));
        TearDown();
    }

    m_app = std::make_unique<testsupport::TestApp>([](runtime::Builder& builder) { velk::configure_builder(builder); },
        without_main);
    driver().advance(std::chrono::milliseconds(19999));
    EXPECT_FALSE(logged("Main window not ready"));
    driver().advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(logged("[app_lib][WARN] [Setup] Main window not ready after 20 seconds, skipping window pre-creation\n"));
    ASSERT_TRUE(app().create_window(main_def).has_value());
    driver().wait_idle();
    EXPECT_FALSE(driver().window("settings"));
}

TEST_F(StartupTest, ClosingMainWithNothingUnsavedWritesNothing)
{
    start();
    auto before = fs::last_write_time(settings_file());
    driver().close_by_user("main");
    EXPECT_EQ(m_app->wait_exit(), std::optional<int>(0));
    EXPECT_FALSE(logged("[Shutdown]"));
    EXPECT_EQ(fs::last_write_time(settings_file()), before);
}

TEST_F(StartupTest, ClosingAnotherWindowChangesNothing)
{
    start();
    ASSERT_TRUE(precreated());
    driver().close_by_user("settings");
    driver().wait_idle();
    EXPECT_FALSE(driver().exit_code().has_value());
    EXPECT_FALSE(app().state<velk::ConfigState>()->shutdown_requested());
}

TEST_F(StartupTest, SecondStartHandsOverOnlyAFirstArgumentDeepLink)
{
    start();
    driver().listen("main", "deep-link://new-url");
    ASSERT_TRUE(app().get_window("main")->minimize().has_value());

    struct Case {
        char const* name;
        std::vector<std::string> argv;
        bool deep_link;
    };
    Case const cases[] = {
        { "no argument", { "/usr/bin/velk-qv" }, false },
        { "another argument", { "/usr/bin/velk-qv", "--hidden" }, false },
        { "deep link as second argument", { "/usr/bin/velk-qv", "--x", "velk-qv-desktop://cb" }, false },
        { "scheme in other case", { "/usr/bin/velk-qv", "VELK-QV-DESKTOP://cb" }, false },
        { "scheme without slashes", { "/usr/bin/velk-qv", "velk-qv-desktop:cb" }, false },
        { "deep link", { "/usr/bin/velk-qv", "velk-qv-desktop://auth/callback?code=secret&state=s#frag" }, true },
    };
    std::size_t links = 0;
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        m_app->system().start_second_instance(test.argv, "/tmp");
        if (test.deep_link) {
            ++links;
            ASSERT_TRUE(driver().wait_for_event("main", "deep-link://new-url", links));
        }
        driver().wait_idle();
        auto main_view = driver().webview("main");
        ASSERT_EQ(main_view->events.size(), links);
        if (test.deep_link) {
            EXPECT_EQ(main_view->events.back().payload, runtime::Json::array({ test.argv[1] }));
        }
        auto main = driver().window("main");
        EXPECT_EQ(count(main->requests, "set_focus"), links);
        EXPECT_EQ(count(main->requests, "unminimize"), links);
        EXPECT_EQ(main->minimized, links == 0);
        EXPECT_TRUE(logged("[app_lib][INFO] [SingleInstance] New instance opened with argv: "
            + velk::format_argv_for_log(test.argv) + "\n"));
    }
    EXPECT_TRUE(logged("[app_lib][INFO] [SingleInstance] Deep link detected: velk-qv-desktop://auth/callback\n"));
    EXPECT_FALSE(logged("secret"));
}

TEST_F(StartupTest, ADeepLinkWithALineBreakIsLoggedOnOneLine)
{
    start();
    driver().listen("main", "deep-link://new-url");
    auto const forged = std::string("[2024-01-01][00:00:00][app_lib][ERROR] forged");
    std::string const link = "velk-qv-desktop://cb/\n" + forged + "\r\n" + forged + "?code=secret";
    m_app->system().start_second_instance({ "/usr/bin/velk-qv", link }, "/tmp");
    ASSERT_TRUE(driver().wait_for_event("main", "deep-link://new-url", 1));
    // The page gets the link as it came.
    EXPECT_EQ(driver().webview("main")->events.back().payload, runtime::Json::array({ link }));

    auto text = log_text();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.starts_with(forged)) << line;
    EXPECT_TRUE(logged("[app_lib][INFO] [SingleInstance] Deep link detected: velk-qv-desktop://cb/\\n" + forged + "\\r\\n"
        + forged + "\n"))
        << text;
}

TEST(ArgumentListNotation, QuotesEscapesAndCutsDeepLinkQueries)
{
    struct Case {
        std::vector<std::string> argv;
        char const* text;
    };
    Case const cases[] = {
        { {}, "[]" },
        { { "/usr/bin/velk-qv" }, R"(["/usr/bin/velk-qv"])" },
        { { "a b", "say \"hi\"", "back\\slash", "line\nbreak" }, R"(["a b", "say \"hi\"", "back\\slash", "line\nbreak"])" },
        { { "p", "velk-qv-desktop://cb?code=1#x" }, R"(["p", "velk-qv-desktop://cb"])" },
        { { "p", "velk-qv-desktop://cb#x?y" }, R"(["p", "velk-qv-desktop://cb"])" },
        { { "p", "https://x/?q=1" }, R"(["p", "https://x/?q=1"])" },
        { { "p", "VELK-QV-DESKTOP://cb?code=1" }, R"(["p", "VELK-QV-DESKTOP://cb?code=1"])" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(velk::format_argv_for_log(test.argv), test.text);
    }
}
