// The dispatcher: name matching, argument kinds and their failure texts, task commands and
// the missing managed state.

#include "support/test_app.hpp"
#include "support/window_support.hpp"

#include "commands/command_table.hpp"
#include "commands/invoke_handler.hpp"
#include "config/config_state.hpp"
#include "window_manager/window_manager.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

using runtime::Json;
using testsupport::TestApp;

namespace {

// Sends commands through a test app and compares the reply a page would get, which pins down both
// the accepted values and the exact failure texts. A call goes from the driver to
// velk::invoke_handler, which matches the name, reads the command's inputs in turn and runs the
// handler; the reply holds ok and a value that is either the result or the failure text.
// shell_commands equips an app with that handler and a window manager, while the tests on missing
// and settings state build their own apps without the manager. State lives as long as its app, so
// later calls in a test see what earlier ones left.
void shell_commands(runtime::Builder& builder)
{
    builder.invoke_handler(velk::invoke_handler);
    // The manager is built from the app itself, so it is made in setup, where that app is handed
    // over.
    builder.setup([](runtime::App const& app) -> runtime::Result<> {
        app.manage(testsupport::make_window_manager(app));
        return {};
    });
}

// Five keys are enough for a TabConfig, although its array form counts seven elements: the
// attach_tab cases succeed with just these. Calls that have to get past argument reading use this
// value, so a key that becomes required must be added here.
Json valid_tab()
{
    return Json { { "id", "tab_1" }, { "title", "Docs" }, { "url", "https://x.example/" }, { "active", true },
        { "window_id", "main" } };
}

// GoogleTest constructs the fixture anew for each test, so tabs and web views made in one test are
// not seen by the next. Within a test, all calls share the one app.
class DispatchTest : public ::testing::Test {
protected:
    TestApp m_app { shell_commands };
};

// Checks that the table and the lookup by name agree, and which commands run as tasks. Adding or
// removing a command means changing the count, and moving one to or from Runs::Task means changing
// the expected set.
TEST(CommandTable, HoldsTheSixtyFiveNamesWithElevenTasks)
{
    auto table = velk::command_table();
    ASSERT_EQ(table.size(), 65u);
    std::set<std::string_view> tasks;
    for (auto const& spec : table) {
        SCOPED_TRACE(std::string(spec.name));
        auto const* found = velk::find_command(spec.name);
        // An assertion that ends the test, because the next line dereferences the pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, spec.name);
        if (spec.runs == velk::Runs::Task)
            tasks.insert(spec.name);
    }
    // Both sides are sets, so the order of the table does not matter, but a missing or an extra
    // task fails.
    std::set<std::string_view> const expected_tasks { "create_tab_webview", "create_login_webview", "save_download",
        "init_chunked_download", "append_download_chunk", "finalize_chunked_download", "cancel_chunked_download",
        "save_cookies", "restore_cookies", "clear_cookies", "handle_file_drop", "show_notification" };
    EXPECT_EQ(tasks, expected_tasks);
}

// Near misses of real names show that the lookup does not fold case, trim blanks, take a hyphen
// for an underscore, or accept a shortened name or one with a character added.
TEST_F(DispatchTest, MatchesNamesExactly)
{
    char const* const unknown[] { "Open_tab", "open_tab ", "open-tab", " open_tab", "open_ta", "tabs", "",
        "close_share_dialog_on_webview_click_", "OPEN_TAB" };
    for (auto const* name : unknown) {
        SCOPED_TRACE(name);
        // Empty arguments will do, because an unmatched name is reported before any argument is
        // read. If one of these did match open_tab, the reply would complain about windowId
        // instead.
        auto reply = m_app.driver().invoke("main", name, Json::object());
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, Json(std::string("Command ") + name + " not found"));
    }
    // The counterpart to the name with a trailing underscore above: without it the command is
    // found and replies null.
    auto reply = m_app.driver().invoke("main", "close_share_dialog_on_webview_click", Json::object());
    EXPECT_EQ(reply.value, Json(nullptr));
}

// Runs the cases in order against one app. The order counts: the get_window_layout case that
// succeeds expects an empty tab list, so it has to stay ahead of the attach_tab cases, which put a
// tab into the same window.
TEST_F(DispatchTest, ReadsEachArgumentKindWithTheReadersTexts)
{
    struct Case {
        char const* command;
        Json args;
        // Stated apart from the reply, because a failure text is an ordinary JSON string and does
        // not show by itself that the call failed.
        bool ok;
        Json reply; // a failure text, or the reply of a command that succeeds
    };
    // Builds the frame that argument failures share, so a case gives only the key, the command and
    // the inner reason. For example, windowId, close_window and a reason give "invalid args
    // `windowId` for command `close_window`: " followed by that reason. Failures from a handler or
    // a missing state come without this frame and are written out in full.
    auto const wrapped = [](char const* key, char const* command, std::string text) {
        return Json(fmt::format("invalid args `{}` for command `{}`: {}", key, command, text));
    };
    // Has no position. Used as it stands, it fails with a missing key; patched with null, it
    // passes the reader and reaches the handler, which finds no focused tab. For this argument an
    // absent key and a null are therefore different things.
    auto const drop = Json { { "windowId", "main" }, { "filePaths", Json::array({ "/tmp/a" }) } };
    // A complete, valid set of arguments in which a case changes one value through patched, so a
    // failure can only come from that value. The case with x 10.5 also shows that an integer, here
    // y 40, is accepted where f64 is expected.
    auto const webview = Json { { "windowLabel", "main" }, { "tabId", "tab_1" }, { "url", "https://x.example/" },
        { "x", 0 }, { "y", 40 }, { "width", 800 }, { "height", 600 } };

    // Takes base by value, so the shared argument sets stay as they are from case to case. An
    // existing key is replaced and a new one is added.
    auto const patched = [](Json base, char const* key, Json value) {
        base[key] = std::move(value);
        return base;
    };

    // The first faulty input ends the reading: reorder_tabs with from -1, to "x" and no
    // isRightPane reports only from. The wording separates type from range: width 10.5 is an
    // invalid type for u32, whereas height 4294967296, one above the largest u32, is an invalid
    // value. Optional arguments such as script and the position of attach_tab accept a missing key
    // as well as null, but still refuse a wrong type. An unknown key such as foo is ignored, while
    // WindowId does not count as windowId.
    Case const cases[] {
        { "close_window", Json::object(), false,
            wrapped("windowId", "close_window", "command close_window missing required key windowId") },
        { "open_tab", Json::object(), false, wrapped("windowId", "open_tab", "command open_tab missing required key windowId") },
        { "get_window_layout", Json::array({ "main" }), false,
            wrapped("windowId", "get_window_layout", "command get_window_layout missing required key windowId") },
        { "get_window_layout", { { "windowId", 5 } }, false,
            wrapped("windowId", "get_window_layout", "invalid type: integer `5`, expected a string") },
        { "get_window_layout", { { "windowId", nullptr } }, false,
            wrapped("windowId", "get_window_layout", "invalid type: null, expected a string") },
        { "get_window_layout", { { "WindowId", "main" } }, false,
            wrapped("windowId", "get_window_layout", "command get_window_layout missing required key windowId") },
        { "get_window_layout", { { "windowId", "main" }, { "foo", 1 } }, true,
            Json::parse(R"({"tabs":[],"split_view":false,"right_tabs":[]})") },
        { "update_tab_pane", { { "tabId", "tab_1" }, { "isRightPane", "true" } }, false,
            wrapped("isRightPane", "update_tab_pane", "invalid type: string \"true\", expected a boolean") },
        { "reorder_tabs", { { "windowId", "main" }, { "from", -1 }, { "to", 0 }, { "isRightPane", false } }, false,
            wrapped("from", "reorder_tabs", "invalid value: integer `-1`, expected u64") },
        { "reorder_tabs", { { "windowId", "main" }, { "from", 1.5 }, { "to", 0 }, { "isRightPane", false } }, false,
            wrapped("from", "reorder_tabs", "invalid type: floating point `1.5`, expected u64") },
        { "reorder_tabs", { { "windowId", "main" }, { "from", -1 }, { "to", "x" } }, false,
            wrapped("from", "reorder_tabs", "invalid value: integer `-1`, expected u64") },
        { "create_tab_webview", patched(webview, "width", 10.5), false,
            wrapped("width", "create_tab_webview", "invalid type: floating point `10.5`, expected u32") },
        { "create_tab_webview", patched(webview, "height", 4294967296), false,
            wrapped("height", "create_tab_webview", "invalid value: integer `4294967296`, expected u32") },
        { "create_tab_webview", patched(webview, "x", 10.5), true, nullptr },
        { "create_tab_webview", patched(webview, "y", "40"), false,
            wrapped("y", "create_tab_webview", "invalid type: string \"40\", expected f64") },
        // Without position, or with null, the handler runs (and attaches into "main").
        { "attach_tab", { { "detachedWindowId", "d" }, { "targetWindowId", "main" }, { "tabConfig", valid_tab() } }, true, nullptr },
        { "attach_tab", { { "detachedWindowId", "d" }, { "targetWindowId", "main" }, { "tabConfig", valid_tab() }, { "position", nullptr } },
            true, nullptr },
        { "attach_tab", { { "detachedWindowId", "d" }, { "targetWindowId", "main" }, { "tabConfig", valid_tab() }, { "position", "2" } },
            false, wrapped("position", "attach_tab", "invalid type: string \"2\", expected u64") },
        // The release point is optional; given, it is two numbers. A valid one reaches the
        // handler, which finds no such window.
        { "detach_tab", { { "windowId", "gone" }, { "tabId", "tab_1" }, { "screenPosition", { { "x", 10.5 }, { "y", -4 } } } },
            false, Json("Window not found: gone") },
        { "detach_tab", { { "windowId", "gone" }, { "tabId", "tab_1" }, { "screenPosition", nullptr } }, false,
            Json("Window not found: gone") },
        { "detach_tab", { { "windowId", "main" }, { "tabId", "tab_1" }, { "screenPosition", "10,20" } }, false,
            wrapped("screenPosition", "detach_tab", "invalid type: string \"10,20\", expected struct Position") },
        { "detach_tab", { { "windowId", "main" }, { "tabId", "tab_1" }, { "screenPosition", { { "x", 10 } } } }, false,
            wrapped("screenPosition", "detach_tab", "missing field `y`") },
        { "detach_tab", { { "windowId", "main" }, { "tabId", "tab_1" }, { "screenPosition", { { "x", 10 }, { "y", "20" } } } },
            false, wrapped("screenPosition", "detach_tab", "invalid type: string \"20\", expected f64") },
        { "inject_webview_script", { { "tabId", "tab_1" }, { "script", nullptr } }, true, nullptr },
        { "inject_webview_script", { { "tabId", "tab_1" } }, true, nullptr },
        { "inject_webview_script", { { "tabId", "tab_1" }, { "script", false } }, false,
            wrapped("script", "inject_webview_script", "invalid type: boolean `false`, expected a string") },
        { "process_file_drop", patched(drop, "position", nullptr), false, Json("No focused tab found") },
        { "process_file_drop", drop, false,
            wrapped("position", "process_file_drop", "command process_file_drop missing required key position") },
        { "handle_file_drop", { { "webviewId", "tab_1" }, { "filePaths", "/tmp/a" }, { "position", 1 } }, false,
            wrapped("filePaths", "handle_file_drop", "invalid type: string \"/tmp/a\", expected a sequence") },
        { "handle_file_drop", { { "webviewId", "tab_1" }, { "filePaths", Json::array({ "/a", 2 }) }, { "position", 1 } }, false,
            wrapped("filePaths", "handle_file_drop", "invalid type: integer `2`, expected a string") },
        { "save_download", { { "data", Json::array({ 1, 256 }) }, { "filename", "a.txt" } }, false,
            wrapped("data", "save_download", "invalid value: integer `256`, expected u8") },
        { "save_download", { { "data", Json::object() }, { "filename", "a.txt" } }, false,
            wrapped("data", "save_download", "invalid type: map, expected a sequence") },
        { "append_download_chunk", { { "downloadId", "d1" } }, false,
            wrapped("chunk", "append_download_chunk", "command append_download_chunk missing required key chunk") },
        { "show_zoom_indicator", { { "zoomLevel", 2 } }, true, nullptr },
        { "open_tab", { { "windowId", "main" }, { "tabConfig", Json::array({ "a", "b", "c" }) } }, false,
            wrapped("tabConfig", "open_tab", "invalid length 3, expected struct TabConfig with 7 elements") },
        { "open_tab", { { "windowId", "main" }, { "tabConfig", nullptr } }, false,
            wrapped("tabConfig", "open_tab", "invalid type: null, expected struct TabConfig") },
        { "navigate_webview", { { "webviewId", "tab_1" }, { "action", { { "type", "jump" }, { "value", "x" } } } }, false,
            wrapped("action", "navigate_webview", "unknown variant `jump`, expected `url` or `direction`") },
        { "navigate_webview", { { "webviewId", "tab_1" }, { "action", Json::array({ "direction", "back" }) } }, true, nullptr },
        // The settings state comes first among its inputs, and this test registers none.
        { "update_app_config", { { "config", 1 } }, false,
            Json("state not managed for field `state` on command `update_app_config`. You must call `.manage()` before "
                 "using this command") },
    };
    for (auto const& c : cases) {
        // Several cases share a command, so the trace carries the arguments too. The checks below
        // do not stop the loop, and one run reports each case that fails.
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto reply = m_app.driver().invoke("main", c.command, c.args);
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value, c.reply);
    }
}

// A bytes payload has no named values, so a command with a named argument fails on it, here at
// windowId, while commands without one run as usual.
TEST_F(DispatchTest, ByteBodiesReachOnlyCommandsWithoutArguments)
{
    runtime::Bytes const body { 1, 2, 3 };
    auto named = m_app.driver().invoke_bytes("main", "close_window", body);
    EXPECT_FALSE(named.ok);
    EXPECT_EQ(named.value, Json("invalid args `windowId` for command `close_window`: command close_window expected a value "
                                "for key windowId but the IPC call used a bytes payload"));

    // No named argument: the payload is never read, on either path.
    auto in_call = m_app.driver().invoke_bytes("main", "close_updater_window", body);
    EXPECT_TRUE(in_call.ok);
    EXPECT_EQ(in_call.value, Json(nullptr));
    // save_cookies is among the Runs::Task commands and close_updater_window is not, so the two
    // calls cover both ways of running a handler.
    auto in_task = m_app.driver().invoke_bytes("main", "save_cookies", body);
    EXPECT_TRUE(in_task.ok);
    EXPECT_EQ(in_task.value, Json(nullptr));
}

// This app gets the invoke handler but no setup step, so no window manager is managed. The
// arguments of open_tab have to be valid here for the call to fail on the state and nothing else.
TEST(DispatchWithoutState, NamesTheMissingState)
{
    TestApp app { [](runtime::Builder& builder) { builder.invoke_handler(velk::invoke_handler); } };
    auto reply = app.driver().invoke("main", "open_tab", { { "windowId", "main" }, { "tabConfig", valid_tab() } });
    EXPECT_FALSE(reply.ok);
    // The text names the input's key, windowManager, and not the C++ type that was looked up.
    EXPECT_EQ(reply.value, Json("state not managed for field `windowManager` on command `open_tab`. You must call "
                                "`.manage()` before using this command"));

    // Arguments are read before the state, so a faulty argument is reported first.
    auto faulty = app.driver().invoke("main", "close_window", Json::object());
    EXPECT_EQ(faulty.value, Json("invalid args `windowId` for command `close_window`: command close_window missing "
                                 "required key windowId"));
}

// The steps build on each other: a refused update, an accepted one that puts the written record in
// force, then a refused one after which that same record must still be read back.
TEST(DispatchSettings, RoutesTheSettingsCommandsToTheSettingsState)
{
    TestApp app { [](runtime::Builder& builder) {
        builder.invoke_handler(velk::invoke_handler);
        builder.setup([](runtime::App const& app) -> runtime::Result<> {
            // The settings state alone is managed here; neither settings command needs the window
            // manager.
            app.manage(std::make_shared<velk::ConfigState>(velk::default_config()));
            return {};
        });
    } };
    // Starts from the defaults so that the record is complete, then changes one value. The JSON
    // form serves both as the argument of the update and as the expected reply of the read.
    auto config = velk::default_config();
    config.theme = "dark";
    auto written = velk::app_config_to_json(config);

    // The failure names the argument, config, and gives the inner reason, but not the field theme
    // inside it.
    auto faulty = app.driver().invoke("main", "update_app_config", { { "config", { { "theme", 1 } } } });
    EXPECT_EQ(faulty.value, Json("invalid args `config` for command `update_app_config`: invalid type: integer `1`, expected a string"));
    auto updated = app.driver().invoke("main", "update_app_config", { { "config", written } });
    EXPECT_TRUE(updated.ok) << updated.value.dump();
    auto read = app.driver().invoke("main", "get_app_config");
    EXPECT_EQ(read.value, written);

    // Read from the message text by the file's rules: a key given twice is refused, and the
    // record in force stays.
    auto text = runtime::to_json_text(written);
    // Drops the record's closing brace and appends a second theme, so a record ending in "}
    // becomes one ending in ","theme":"light"}; the last brace closes the payload. This has to be
    // done in text, since a Json object keeps one value per key. The message's own outer braces
    // are left out, as in the other invoke_text call.
    auto repeated = R"("cmd":"update_app_config","payload":{"config":)" + text.substr(0, text.size() - 1)
        + R"(,"theme":"light"}})";
    auto twice = app.driver().invoke_text("main", repeated);
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.value, Json("invalid args `config` for command `update_app_config`: duplicate field `theme`"));
    EXPECT_EQ(app.driver().invoke("main", "get_app_config").value, written);
}

// The second id comes last, with four other keys in between, so the check has to cover the whole
// record and not just neighbouring keys. Neither value wins.
TEST_F(DispatchTest, RecordArgumentsRefuseAKeyGivenTwice)
{
    auto reply = m_app.driver().invoke_text("main",
        R"("cmd":"open_tab","payload":{"windowId":"main","tabConfig":{"id":"a","title":"t","url":"u","active":true,"window_id":"main","id":"b"}})");
    EXPECT_EQ(reply.value, Json("invalid args `tabConfig` for command `open_tab`: duplicate field `id`"));
    // An empty tab list shows that no tab was opened under either id.
    EXPECT_EQ(m_app.driver().invoke("main", "get_window_layout", { { "windowId", "main" } }).value["tabs"], Json::array());
}

} // namespace
