/*
 * Sends plugin commands through the test driver as the web view labelled main would, and compares
 * the replies with exact values and error texts. The fixture holds one application per test and
 * wraps the call, so a test reads as command, arguments, reply. Where a command should change
 * something, the test also looks at the driver's or the application's own view of the window or
 * web view, so a reply that claims success without the effect is caught. Tables of cases run in
 * loops with non-fatal checks: one bad row does not hide those after it.
 */
#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/app.hpp"
#include "runtime/log.hpp"

#include <gtest/gtest.h>

using runtime::Json;

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so windows, child web views and folders of one
// test are not seen by the next. The log target is set through free functions instead, and the
// test that sets it clears it itself.
struct PluginTest : ::testing::Test {
    testsupport::TestApp t;

    // The call comes from main, so a window command without a label acts on the main window.
    // Arguments default to an empty object, which lets a test leave out a required key and see the
    // error that names it.
    runtime::Reply call(std::string const& command, Json args = Json::object())
    {
        return t.driver().invoke("main", command, std::move(args));
    }
    fs::path resources() const { return t.root() / "resources"; }

    // A failed ASSERT here ends only this helper, not the test that called it; the test then goes
    // on without its child web view.
    void add_child(std::string const& label)
    {
        runtime::ChildWebviewDef def;
        def.label = label;
        def.url = "https://example.com/";
        def.size = { 300, 200 };
        ASSERT_TRUE(t.app().add_child_webview("main", def));
    }
};

// The two ends of a refusal or failure: the call failed with exactly `text`.
void expect_error(runtime::Reply const& reply, std::string const& text)
{
    EXPECT_FALSE(reply.ok);
    // The error text travels in the reply's value as a JSON string and is compared whole, so
    // changing one word of a message breaks the tests that quote it.
    EXPECT_EQ(reply.value, Json(text));
}

} // namespace

TEST_F(PluginTest, WindowCommandsActOnTheCallersWindowOrTheNamedOne)
{
    ASSERT_TRUE(call("plugin:window|show").ok);
    EXPECT_TRUE(t.driver().window("main")->visible);
    EXPECT_EQ(call("plugin:window|is_visible").value, Json(true));

    // From here the maximized state runs true, false, true. Each toggle therefore has to flip what
    // the call before it left, and a toggle that merely sets or merely clears the state fails one
    // of the checks.
    ASSERT_TRUE(call("plugin:window|maximize", { { "label", "main" } }).ok);
    EXPECT_EQ(call("plugin:window|is_maximized").value, Json(true));
    ASSERT_TRUE(call("plugin:window|toggle_maximize").ok);
    EXPECT_EQ(call("plugin:window|is_maximized").value, Json(false));
    ASSERT_TRUE(call("plugin:window|internal_toggle_maximize").ok);
    EXPECT_EQ(call("plugin:window|is_maximized").value, Json(true));

    ASSERT_TRUE(call("plugin:window|minimize").ok);
    EXPECT_EQ(call("plugin:window|is_minimized").value, Json(true));
    ASSERT_TRUE(call("plugin:window|hide").ok);
    EXPECT_EQ(call("plugin:window|is_visible").value, Json(false));
}

TEST_F(PluginTest, WindowQueriesAnswerInTheirShapes)
{
    t.driver().set_window_size("main", { 1440, 810 }, 2.0);
    // The reply repeats the 1440 by 810 that was set although the scale factor is 2.0: the size is
    // neither halved nor doubled on its way to the page.
    EXPECT_EQ(call("plugin:window|inner_size").value, (Json { { "width", 1440 }, { "height", 810 } }));
    EXPECT_EQ(call("plugin:window|scale_factor").value, Json(2.0));
    auto const position = call("plugin:window|inner_position");
    ASSERT_TRUE(position.ok);
    // No position was set in this test, so just the shape of the answer is checked; the same goes
    // for the focus below.
    EXPECT_TRUE(position.value.contains("x") && position.value.contains("y"));
    EXPECT_EQ(call("plugin:window|get_all_windows").value, Json::array({ "main" }));
    EXPECT_EQ(call("plugin:window|is_focused").value.is_boolean(), true);
}

TEST_F(PluginTest, WindowArgumentsAndMissingWindowsFailWithTheirTexts)
{
    // Two failures at different stages: a string that names no window fails in the lookup, while a
    // number is refused as the arguments are read, with the command and the key in the text.
    expect_error(call("plugin:window|show", { { "label", "nope" } }), "window not found: nope");
    expect_error(call("plugin:window|show", { { "label", 3 } }),
        "invalid args `label` for command `show`: invalid type: integer `3`, expected a string");
    EXPECT_FALSE(call("plugin:window|set_title").ok);
}

TEST_F(PluginTest, WebviewCommandsPlaceSizeZoomAndHide)
{
    add_child("tab_1");
    ASSERT_TRUE(call("plugin:webview|set_webview_position", { { "label", "tab_1" }, { "value", { { "x", 10 }, { "y", 40 } } } }).ok);
    ASSERT_TRUE(call("plugin:webview|set_webview_size", { { "label", "tab_1" }, { "value", { { "width", 640 }, { "height", 480 } } } }).ok);
    ASSERT_TRUE(call("plugin:webview|set_webview_zoom", { { "label", "tab_1" }, { "value", 1.5 } }).ok);
    ASSERT_TRUE(call("plugin:webview|webview_show", { { "label", "tab_1" } }).ok);

    auto const child = t.driver().webview("tab_1");
    // Fatal, because the lines below dereference the result.
    ASSERT_TRUE(child);
    EXPECT_EQ(child->position.x, 10);
    EXPECT_EQ(child->position.y, 40);
    EXPECT_EQ(child->size.width, 640u);
    EXPECT_EQ(child->zoom, 1.5);
    EXPECT_TRUE(child->visible);

    // The queries must give back the numbers the setters took, so both directions agree on units
    // and key names.
    EXPECT_EQ(call("plugin:webview|webview_position", { { "label", "tab_1" } }).value, (Json { { "x", 10 }, { "y", 40 } }));
    EXPECT_EQ(call("plugin:webview|webview_size", { { "label", "tab_1" } }).value,
        (Json { { "width", 640 }, { "height", 480 } }));

    auto const all = call("plugin:webview|get_all_webviews").value;
    ASSERT_TRUE(all.is_array());
    // The view is found by its label, as the list may hold others and its order is not fixed here.
    // The pointer refers into `all`, which is why the reply's value is kept in a variable of its
    // own.
    Json const* tab = nullptr;
    for (auto const& item : all) {
        if (item["label"] == "tab_1")
            tab = &item;
    }
    ASSERT_NE(tab, nullptr);
    // Comparing the whole object also fails on a field that is added or missing, not just on a
    // wrong value.
    EXPECT_EQ(*tab, (Json { { "label", "tab_1" }, { "windowLabel", "main" }, { "position", { { "x", 10 }, { "y", 40 } } },
                        { "size", { { "width", 640 }, { "height", 480 } } }, { "visible", true } }));

    ASSERT_TRUE(call("plugin:webview|webview_hide", { { "label", "tab_1" } }).ok);
    EXPECT_FALSE(t.driver().webview("tab_1")->visible);
    ASSERT_TRUE(call("plugin:webview|webview_close", { { "label", "tab_1" } }).ok);
    // The reply may come before the loop has finished closing the view, so the loop is drained
    // before the view is looked up.
    t.driver().wait_idle();
    EXPECT_FALSE(t.driver().webview("tab_1"));
}

TEST_F(PluginTest, WebviewArgumentsAreChecked)
{
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    // The first four rows fail while `value` is read: absent, incomplete, out of range, wrong
    // type. The last has a well-formed label and fails in the lookup, so its text carries no
    // "invalid args" part.
    Case const cases[] = {
        { "set_webview_position", { { "label", "main" } },
            "invalid args `value` for command `set_webview_position`: command set_webview_position missing required key value" },
        { "set_webview_position", { { "label", "main" }, { "value", { { "x", 1 } } } },
            "invalid args `value` for command `set_webview_position`: missing field `y`" },
        { "set_webview_size", { { "label", "main" }, { "value", { { "width", -1 }, { "height", 1 } } } },
            "invalid args `value` for command `set_webview_size`: width out of range" },
        { "set_webview_zoom", { { "label", "main" }, { "value", "big" } },
            "invalid args `value` for command `set_webview_zoom`: invalid type: string \"big\", expected f64" },
        { "webview_show", { { "label", "tab_9" } }, "webview not found: tab_9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        expect_error(call("plugin:webview|" + c.command, c.args), c.error);
    }
}

// A name that no row of a plugin declares is refused naming it, and nothing runs in its
// place: the web view that an unknown web-view command names stays open, neither shown nor
// hidden.
TEST_F(PluginTest, UnknownCommandsAreRefusedByNameAndRunNothing)
{
    add_child("side");
    // Shown first, so that the visibility check at the end would notice a command that hid it.
    ASSERT_TRUE(call("plugin:webview|webview_show", { { "label", "side" } }).ok);
    for (auto const* plugin : { "window", "webview", "path", "fs", "opener", "app", "log", "event" }) {
        // Two names close to the real webview_close, and an empty one, would expose matching by
        // prefix or by part of a name. For the empty name the expected text has two spaces:
        // "Command  not found".
        for (auto const* command : { "webview_closed", "close_webview", "" }) {
            SCOPED_TRACE(std::string(plugin) + "|" + command);
            expect_error(call(std::string("plugin:") + plugin + "|" + command, { { "label", "side" } }),
                std::string("Command ") + command + " not found");
        }
    }
    ASSERT_TRUE(t.app().get_webview("side"));
    EXPECT_EQ(t.app().get_webview("side")->is_visible(), runtime::Result<bool>(true));
}

TEST_F(PluginTest, PathResolvesTheKnownFolders)
{
    struct Case {
        std::string directory;
        std::string folder;
    };
    Case const cases[] = {
        { "AppConfig", "config" }, { "AppData", "data" }, { "AppLog", "logs" }, { "AppCache", "cache" },
        { "Resource", "resources" }, { "Download", "Downloads" }, { "Temp", "tmp" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(call("plugin:path|resolve_directory", { { "directory", c.directory } }).value,
            Json((t.root() / c.folder).string()));
    }
    // An optional `path` is appended below the folder, its slash splitting it into parts.
    EXPECT_EQ(call("plugin:path|resolve_directory", { { "directory", "Resource" }, { "path", "lang/nl.json" } }).value,
        Json((resources() / "lang" / "nl.json").string()));
    expect_error(call("plugin:path|resolve_directory", { { "directory", "Home" } }),
        "invalid args `directory` for command `resolve_directory`: unknown directory Home");
    expect_error(call("plugin:path|resolve_directory"),
        "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key directory");
}

TEST_F(PluginTest, PathOperationsAreLexical)
{
    struct Case {
        std::string command;
        Json args;
        Json expected;
    };
    // The first row joins to /a/b/../c/d.txt, where the dots take back b and leave /a/c/d.txt. An
    // empty list gives a dot, not an empty string; a trailing slash does not hide the last name,
    // so /a/b/ gives b; of several extensions the last counts, without its dot.
    Case const cases[] = {
        { "join", { { "paths", { "/a", "b", "../c", "d.txt" } } }, "/a/c/d.txt" },
        { "join", { { "paths", Json::array() } }, "." },
        { "normalize", { { "path", "/a/./b/../c" } }, "/a/c" },
        { "basename", { { "path", "/a/b/file.json" } }, "file.json" },
        { "basename", { { "path", "/a/b/" } }, "b" },
        { "dirname", { { "path", "/a/b/file.json" } }, "/a/b" },
        { "extname", { { "path", "/a/b/file.tar.gz" } }, "gz" },
        { "is_absolute", { { "path", "/a" } }, true },
        { "is_absolute", { { "path", "a/b" } }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        auto const reply = call("plugin:path|" + c.command, c.args);
        EXPECT_TRUE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, c.expected);
    }
    // A name without an extension and the root's parent are failures, not empty strings, so a page
    // has to handle a refused call here.
    EXPECT_FALSE(call("plugin:path|extname", { { "path", "/a/noext" } }).ok);
    EXPECT_FALSE(call("plugin:path|dirname", { { "path", "/" } }).ok);
    expect_error(call("plugin:path|join", { { "paths", { "a", 1 } } }),
        "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string");
}

TEST_F(PluginTest, AppReportsTheContextsIdentity)
{
    EXPECT_EQ(call("plugin:app|version").value, Json("0.5.1"));
    EXPECT_EQ(call("plugin:app|name").value, Json("VELK QV"));
    EXPECT_EQ(call("plugin:app|identifier").value, Json("nl.velk.qv"));
}

TEST_F(PluginTest, LogWritesPageRecordsWithTheWebviewTarget)
{
    ASSERT_TRUE(runtime::log::set_file_target({ t.root() / "logs", "velk-qv", 0 }));
    struct Case {
        int level;
        Json location;
        std::string expected;
    };
    Case const cases[] = {
        { 1, nullptr, "[webview][TRACE] m1" },
        { 2, nullptr, "[webview][DEBUG] m2" },
        { 3, "src/lib/x.ts:4:2", "[webview:src/lib/x.ts:4:2][INFO] m3" },
        { 4, nullptr, "[webview][WARN] m4" },
        { 5, nullptr, "[webview][ERROR] m5" },
    };
    for (auto const& c : cases) {
        Json args { { "level", c.level }, { "message", "m" + std::to_string(c.level) } };
        // Rows without a location leave the key out altogether, so they test an absent argument
        // and not an explicit null.
        if (!c.location.is_null())
            args["location"] = c.location;
        auto const reply = call("plugin:log|log", args);
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, Json(nullptr));
    }
    expect_error(call("plugin:log|log", { { "level", 6 }, { "message", "x" } }),
        "invalid args `level` for command `log`: expected a level from 1 (trace) to 5 (error)");
    expect_error(call("plugin:log|log", { { "level", 3 } }),
        "invalid args `message` for command `log`: command log missing required key message");
    // The path is asked for while the target is still set, since it is the current target's file;
    // the file is read after the target is cleared.
    auto const file = runtime::log::current_file();
    runtime::log::clear_target();

    auto const written = testsupport::read_text(file);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        // The line's end is matched with its newline but its start is left open, so something may
        // stand before the tag while nothing may follow the message.
        EXPECT_NE(written.find(c.expected + "\n"), std::string::npos);
    }
}
