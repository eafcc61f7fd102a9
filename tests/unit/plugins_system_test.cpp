// The plugins built on the system services and the backend's dialogs and clipboard:
// single instance, deep links, process, dialog, notification, autostart, clipboard.

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"
#include "runtime/plugins/autostart_plugin.hpp"
#include "runtime/plugins/clipboard_plugin.hpp"
#include "runtime/plugins/deep_link_plugin.hpp"
#include "runtime/plugins/dialog_plugin.hpp"
#include "runtime/plugins/notification_plugin.hpp"
#include "runtime/plugins/process_plugin.hpp"
#include "runtime/plugins/single_instance_plugin.hpp"

#include <gtest/gtest.h>

#include <mutex>

using runtime::Json;
using testsupport::TestApp;

namespace {

// Puts one plugin at a time into a test app, sends it commands as the window "main" and checks
// both the reply and what reached the recording system or the headless driver. `with_plugin`
// copies the constructor arguments into a hook that creates the plugin when the builder runs.
// Failures are set by operation name beforehand and stay in force until cleared, so the order of
// calls within a test matters. The single-instance tests run the other way: the system reports a
// second start and the plugin's handler receives it.
template<typename P, typename... Args>
std::function<void(runtime::Builder&)> with_plugin(Args... args)
{
    return [=](runtime::Builder& builder) { builder.plugin(std::make_unique<P>(args...)); };
}

// The deep-link plugin takes its schemes from the context's plugin configuration, so this has to
// be filled in before the app is built. With this one entry, `https` counts as a foreign scheme in
// the tests.
runtime::Context deep_link_context()
{
    auto context = testsupport::test_context();
    context.plugin_config["deep-link"] = Json { { "schemes", Json::array({ "velk-qv-desktop" }) } };
    return context;
}

} // namespace

TEST(AutostartPlugin, EnableDisableAndAsk)
{
    TestApp t(with_plugin<runtime::AutostartPlugin>());
    struct Step {
        char const* command;
        Json reply;
    };
    // The steps share one app and depend on their order: each `is_enabled` reports the state the
    // step before it left. `enable` and `disable` have nothing to return, so they answer null.
    Step const steps[] = {
        { "is_enabled", false },
        { "enable", nullptr },
        { "is_enabled", true },
        { "disable", nullptr },
        { "is_enabled", false },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.command);
        auto reply = t.driver().invoke("main", std::string("plugin:autostart|") + step.command);
        EXPECT_TRUE(reply.ok) << reply.value;
        EXPECT_EQ(reply.value, step.reply);
    }

    // The system's cause becomes the reply's value unchanged, with `ok` false.
    t.system().fail("enable_autostart", "no autostart folder");
    auto reply = t.driver().invoke("main", "plugin:autostart|enable");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "no autostart folder");
}

TEST(DeepLinkPlugin, CurrentIsTheLinkOfTheCommandLine)
{
    struct Case {
        char const* name;
        std::vector<std::string> argv;
        Json reply;
    };
    // The scheme is compared without regard to case, but the link is returned as it was typed.
    // `velk-qv-desktopx` begins with the configured scheme and still doesn't match, so comparing a
    // prefix without its end would not do. No match answers null, not an empty array.
    Case const cases[] = {
        { "no argument", { "/bin/velk" }, nullptr },
        { "a link", { "/bin/velk", "velk-qv-desktop://auth?code=1" }, Json::array({ "velk-qv-desktop://auth?code=1" }) },
        { "scheme in capitals", { "/bin/velk", "VELK-QV-DESKTOP://x" }, Json::array({ "VELK-QV-DESKTOP://x" }) },
        { "another scheme", { "/bin/velk", "https://velk.test/" }, nullptr },
        { "a longer scheme", { "/bin/velk", "velk-qv-desktopx://a" }, nullptr },
    };
    TestApp t(with_plugin<runtime::DeepLinkPlugin>(), deep_link_context());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments change while the app is running, so the plugin has to read them at each
        // call and not keep a copy from start-up.
        t.system().set_arguments(c.argv);
        auto reply = t.driver().invoke("main", "plugin:deep-link|get_current");
        EXPECT_TRUE(reply.ok) << reply.value;
        EXPECT_EQ(reply.value, c.reply);
    }
}

TEST(DeepLinkPlugin, RegistersOnlyItsOwnSchemes)
{
    TestApp t(with_plugin<runtime::DeepLinkPlugin>(), deep_link_context());
    auto reply = t.driver().invoke("main", "plugin:deep-link|register", { { "scheme", "velk-qv-desktop" } });
    EXPECT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(t.system().registered_schemes(), std::vector<std::string> { "velk-qv-desktop" });

    // A page can't claim a scheme that the configuration doesn't name; the plugin answers this
    // itself, without passing the scheme to the system.
    reply = t.driver().invoke("main", "plugin:deep-link|register", { { "scheme", "https" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "scheme https is not a deep-link scheme of this application");

    reply = t.driver().invoke("main", "plugin:deep-link|register");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "invalid args `scheme` for command `register`: command register missing required key scheme");

    t.system().fail("register_url_scheme", "read-only home");
    reply = t.driver().invoke("main", "plugin:deep-link|register", { { "scheme", "velk-qv-desktop" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "read-only home");
    // Still the one entry from the first call: the foreign scheme, the call without a scheme and
    // the failed registration added nothing.
    EXPECT_EQ(t.system().registered_schemes().size(), 1u);
}

TEST(ProcessPlugin, ExitEndsTheLoopWithTheCode)
{
    TestApp t(with_plugin<runtime::ProcessPlugin>());
    auto reply = t.driver().invoke("main", "plugin:process|exit", { { "code", 3 } });
    EXPECT_TRUE(reply.ok) << reply.value;
    // The reply to `exit` just says that the request was accepted; the code itself is seen when
    // the loop has ended.
    EXPECT_EQ(t.wait_exit(), 3);
}

TEST(ProcessPlugin, ExitNeedsACode)
{
    TestApp t(with_plugin<runtime::ProcessPlugin>());
    // A string of digits is not converted to a number, and the refused call leaves the loop
    // running, so there is no exit code yet.
    auto reply = t.driver().invoke("main", "plugin:process|exit", { { "code", "3" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "invalid args `code` for command `exit`: invalid type: string \"3\", expected i64");
    EXPECT_EQ(t.driver().exit_code(), std::nullopt);

    // 4294967296 is 2^32: it fits in an i64 and so passes the type check, but not the range of an
    // i32. Cut to 32 bits it would become 0 and report success.
    reply = t.driver().invoke("main", "plugin:process|exit", { { "code", 4294967296 } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "invalid args `code` for command `exit`: invalid value: integer `4294967296`, expected i32");
}

TEST(ProcessPlugin, RestartStartsAnewOrSaysWhyNot)
{
    TestApp t(with_plugin<runtime::ProcessPlugin>());
    auto reply = t.driver().invoke("main", "plugin:process|restart");
    EXPECT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(t.system().restarts(), 1);

    // A restart that can't be carried out must come back as an error, so that the page learns it
    // is still running in the old process.
    t.system().fail("restart", "Failed to restart /bin/velk: Permission denied");
    reply = t.driver().invoke("main", "plugin:process|restart");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Failed to restart /bin/velk: Permission denied");
}

TEST(DialogPlugin, AnswersThroughTheNativeMessageBox)
{
    struct Case {
        char const* command;
        Json args;
        bool refused; // the user answers No or Cancel
        Json reply;
    };
    // `message` has no choice to report and answers null either way, while `ask` and `confirm`
    // turn the user's choice into true or false.
    Case const cases[] = {
        { "message", { { "message", "Opgeslagen" } }, false, nullptr },
        { "message", { { "title", "T" }, { "message", "M" }, { "kind", "error" } }, true, nullptr },
        { "ask", { { "message", "Doorgaan?" } }, false, true },
        { "ask", { { "message", "Doorgaan?" } }, true, false },
        { "confirm", { { "title", "Zeker?" }, { "message", "Weg?" } }, false, true },
        { "confirm", { { "message", "Weg?" } }, true, false },
    };
    TestApp t(with_plugin<runtime::DialogPlugin>());
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.refused ? " refused" : " accepted"));
        // The driver plays a refusal as a failure of its `message_dialog` operation. The plugin
        // turns that into the answer false with `ok` still true.
        if (c.refused)
            t.driver().fail("message_dialog", "No");
        auto reply = t.driver().invoke("main", std::string("plugin:dialog|") + c.command, c.args);
        // Without this the refusal would carry over into the next case, where the user accepts.
        t.driver().clear_failures();
        EXPECT_TRUE(reply.ok) << reply.value;
        EXPECT_EQ(reply.value, c.reply);
    }

    // A title may be left out, as the cases above show, but one that is given must be a string.
    auto reply = t.driver().invoke("main", "plugin:dialog|confirm", { { "title", 4 }, { "message", "x" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "invalid args `title` for command `confirm`: invalid type: integer `4`, expected a string");
    // The plugin has no `open` command. This message names the bare command, without the
    // `plugin:dialog|` prefix.
    reply = t.driver().invoke("main", "plugin:dialog|open");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Command open not found");
}

TEST(NotificationPlugin, RefusesThePagesNotifications)
{
    TestApp t(with_plugin<runtime::NotificationPlugin>());
    // The permission question is refused with an error too; it doesn't answer false, which a page
    // could take for a permission still to be requested.
    for (std::string command : { "notify", "request_permission", "is_permission_granted" }) {
        SCOPED_TRACE(command);
        auto reply = t.driver().invoke("main", "plugin:notification|" + command, { { "title", "Hoi" } });
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, "Command plugin:notification|" + command + " is not available to pages");
    }
    // The replies alone wouldn't show whether a notification went out before the refusal, so the
    // system's record is checked as well.
    EXPECT_TRUE(t.system().notifications().empty());
}

TEST(ClipboardPlugin, WritesTextThroughTheBackend)
{
    TestApp t(with_plugin<runtime::ClipboardPlugin>());
    auto reply = t.driver().invoke("main", "plugin:clipboard-manager|write_text", { { "text", "https://velk.test/a" } });
    EXPECT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(t.driver().clipboard(), std::vector<std::string> { "https://velk.test/a" });

    t.driver().fail("write_clipboard_text", "no clipboard");
    reply = t.driver().invoke("main", "plugin:clipboard-manager|write_text", { { "text", "b" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "no clipboard");

    // The failure set above is still in force, so getting the argument error shows that `text` is
    // read before the backend is asked.
    reply = t.driver().invoke("main", "plugin:clipboard-manager|write_text");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "invalid args `text` for command `write_text`: command write_text missing required key text");
}

TEST(SingleInstancePlugin, ASecondStartReachesTheHandler)
{
    // The handler and the test body share the variables below, and the handler need not run on the
    // test's thread, so both sides take this lock.
    std::mutex mutex;
    std::vector<std::string> seen_argv;
    std::string seen_cwd;
    bool had_app = false;
    runtime::SingleInstancePlugin::AppHandler handler = [&](runtime::App const& app, std::vector<std::string> argv,
                                                            std::string cwd) {
        std::lock_guard lock(mutex);
        seen_argv = std::move(argv);
        seen_cwd = std::move(cwd);
        // Finding the main window proves that the handler received a handle to the running
        // application.
        had_app = app.get_window("main").has_value();
    };
    TestApp t([&](runtime::Builder& builder) { builder.plugin(std::make_unique<runtime::SingleInstancePlugin>(handler)); });

    // Nothing waits after this call, so the test relies on the handler having finished by the time
    // it returns.
    t.system().start_second_instance({ "/bin/velk", "velk-qv-desktop://x" }, "/home/user");
    // Taken after the second start on purpose: the handler locks the same mutex and could not get
    // past it if the test already held it.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen_argv, (std::vector<std::string> { "/bin/velk", "velk-qv-desktop://x" }));
    EXPECT_EQ(seen_cwd, "/home/user");
    EXPECT_TRUE(had_app);
}

TEST(SingleInstancePlugin, TakesAHandlerWithoutTheApplication)
{
    std::vector<std::string> seen;
    // Naming the type selects the constructor whose handler takes arguments and working directory
    // but no application.
    runtime::SecondInstanceHandler handler = [&](std::vector<std::string> argv, std::string) { seen = std::move(argv); };
    TestApp t([&](runtime::Builder& builder) { builder.plugin(std::make_unique<runtime::SingleInstancePlugin>(handler)); });
    t.system().start_second_instance({ "/bin/velk", "--x" }, "/");
    EXPECT_EQ(seen, (std::vector<std::string> { "/bin/velk", "--x" }));
}

TEST(SingleInstancePlugin, AFailedClaimDoesNotStopTheProgramAndReachesTheLog)
{
    // The recording system fails the claim before the plugin sees it, so the builder
    // must still give a running application; the line it logs before there is a log file
    // is written once the file is set.
    testsupport::TempDir dir;
    {
        // Start from an empty hold: earlier tests in this process may have left a log file
        // open (then nothing is held) or lines held up to the cap (then new ones are dropped).
        testsupport::TempDir earlier;
        // Setting a target takes up the lines held so far and clearing it closes that file, so the
        // two calls together undo either leftover state.
        ASSERT_TRUE(runtime::log::set_file_target({ earlier.path(), "earlier", 0 }));
        runtime::log::clear_target();
    }
    // The test makes its own system because the failure must be in place before the app is built;
    // `t.system()` would be available too late for a claim made at start-up.
    auto system = std::make_shared<runtime::RecordingSystem>(dir.path());
    system->fail("claim_single_instance", "no runtime folder");
    // Has to come before the app is built, since the claim fails during the build, when no log
    // file exists yet.
    runtime::log::hold_lines_until_target();
    TestApp t([&](runtime::Builder& builder) {
        builder.system(system);
        builder.plugin(std::make_unique<runtime::SingleInstancePlugin>(runtime::SecondInstanceHandler {}));
    });
    EXPECT_TRUE(t.app().get_window("main").has_value());
    // Setting the file writes out the held lines, among them the failed claim.
    ASSERT_TRUE(runtime::log::set_file_target({ dir.path() / "logs", "velk-qv", 50000 }));
    runtime::log::clear_target();
    // Searches for the line's end and not the whole line, because it begins with the current time
    // and other lines may stand around it.
    EXPECT_NE(testsupport::read_text(dir.path() / "logs" / "velk-qv.log")
                  .find("[runtime::single_instance][ERROR] Failed to claim the single-instance slot: no runtime folder\n"),
        std::string::npos);
}
