// Files dropped from the desktop: the tab they go to, which paths may be read, how the
// files reach the page's script, and their MIME types.

#include "support/files.hpp"
#include "support/log_lines.hpp"
#include "support/test_app.hpp"
#include "support/window_support.hpp"

#include "commands/invoke_handler.hpp"
#include "file_drop/file_drop.hpp"
#include "file_drop/mime_types.hpp"
#include "file_drop/recent_drops.hpp"
#include "lib/window_events.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

using runtime::Json;
using testsupport::log_lines;
using testsupport::TestApp;

namespace {

namespace file_drop = velk::file_drop;

// Follows dropped files from a simulated desktop drop to the script run in a tab's page, and tests
// the helpers for MIME types, positions and recent drops on their own. In the FileDropTest cases
// the driver makes the native drop, and the test then plays the window's page: process_file_drop
// announces the drop for a tab, and handle_file_drop reads the files and hands them to that tab.
// The window manager's focused tab and the record of recent drops link these steps. A native drop
// therefore has to come before handle_file_drop, and wait_idle before the recorded events are
// read.
TEST(FileDropTypes, ExtensionsGiveTheirTypes)
{
    // Only the part after the last dot counts, in either case: archive.tar.gz is looked up as gz.
    // A name with no extension, with just a leading dot or with a trailing dot gets the
    // octet-stream fallback, and so does an extension with non-ASCII bytes. The last literal is
    // split because \xb0 would otherwise take the F as a further hex digit.
    struct Case {
        char const* name;
        char const* type;
    } const cases[] = {
        { "Photo.JPG", "image/jpeg" },
        { "scan.TIFF", "image/tiff" },
        { "archive.tar.gz", "application/gzip" },
        { "offer.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
        { "mail.eml", "message/rfc822" },
        { "data.yml", "application/x-yaml" },
        { ".env", "application/octet-stream" },
        { "README", "application/octet-stream" },
        { "..", "application/octet-stream" },
        { "trailing.", "application/octet-stream" },
        { "odd.p\xff", "application/octet-stream" },
        { "sheet.\xc3\x93\x44S", "application/octet-stream" },
        { "T\xc4\xb0" "F.x.TIF", "image/tiff" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_drop::mime_type_for_name(c.name), c.type);
    }
    // The lookup by extension takes it without the dot and answers nullopt for an unknown one; the
    // octet-stream fallback belongs to the lookup by name.
    EXPECT_EQ(file_drop::mime_type_for_extension("PNG"), "image/png");
    EXPECT_EQ(file_drop::mime_type_for_extension("exe"), std::nullopt);
    // The dotted capital I lower-cases to two characters, so it never passes for an ASCII i.
    EXPECT_EQ(file_drop::mime_type_for_extension("T\xc4\xb0" "F"), std::nullopt);
}

TEST(FileDropPosition, WindowPixelsBecomeThePagesPixels)
{
    // The view's origin is taken off first, then the rest is divided by scale times zoom. In the
    // third case x is 600 / (2 * 1.5) = 200 and y is (400 - 160) / 3 = 80. A position that is not
    // an object with numeric x and y comes back unchanged.
    struct Case {
        Json position;
        runtime::PhysicalPosition origin;
        double scale;
        double zoom;
        Json expected;
    } const cases[] = {
        { { { "x", 300 }, { "y", 200 } }, { 0, 80 }, 1.0, 1.0, { { "x", 300.0 }, { "y", 120.0 } } },
        { { { "x", 300 }, { "y", 200 } }, { 0, 80 }, 1.0, 1.5, { { "x", 200.0 }, { "y", 80.0 } } },
        { { { "x", 600 }, { "y", 400 } }, { 0, 160 }, 2.0, 1.5, { { "x", 200.0 }, { "y", 80.0 } } },
        { "not a point", { 0, 80 }, 1.0, 1.0, "not a point" },
        { { { "x", "1" }, { "y", 2 } }, { 0, 80 }, 1.0, 1.0, { { "x", "1" }, { "y", 2 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.position.dump());
        EXPECT_EQ(file_drop::page_position(c.position, c.origin, c.scale, c.zoom), c.expected);
    }
}

TEST(FileDropRecent, OnlyFreshPathsOfTheSameWindowPass)
{
    // One fixed time is passed to every call, so the ages are exact and the test needs no sleep:
    // 29 seconds still passes, 31 does not.
    auto const at = std::chrono::steady_clock::now();
    file_drop::remember_native_drop("w-recent", { "/a", "/b" }, at);
    EXPECT_TRUE(file_drop::were_dropped("w-recent", { "/a" }, at));
    EXPECT_TRUE(file_drop::were_dropped("w-recent", { "/b", "/a" }, at + std::chrono::seconds(29)));
    EXPECT_FALSE(file_drop::were_dropped("w-recent", { "/a" }, at + std::chrono::seconds(31)));
    // Every path asked for must be in the drop; one that is not fails the whole list, although /a
    // alone would pass. The order of the paths does not matter.
    EXPECT_FALSE(file_drop::were_dropped("w-recent", { "/a", "/etc/passwd" }, at));
    EXPECT_FALSE(file_drop::were_dropped("w-other", { "/a" }, at));
    // A later drop replaces the earlier one.
    file_drop::remember_native_drop("w-recent", { "/c" }, at);
    EXPECT_FALSE(file_drop::were_dropped("w-recent", { "/a" }, at));
}

// The program's main window: its own page keeps the HTML5 drops of the tab bar.
runtime::Context main_without_drops()
{
    auto context = testsupport::test_context();
    // A drop on the main view then lands in the page_drops of its own page and raises no native
    // event, which DropsThatAreNotATabsStayWhereTheyFell checks.
    context.windows[0].drag_drop = false;
    return context;
}

// Runs the program's own command and window event handlers in a test application with the window
// "main" and one child view, tab_1. That view is not opened as a tab in the window manager, so
// tests that need a real tab call open_tab_view.
class FileDropTest : public ::testing::Test {
protected:
    FileDropTest()
        : m_app([this](runtime::Builder& builder) {
            builder.invoke_handler(velk::invoke_handler);
            builder.on_window_event(velk::handle_window_event);
            builder.setup([this](runtime::App const& app) -> runtime::Result<> {
                // The model starts with the window "main" and no tabs. The application and the
                // fixture share this one manager, so a focus set by a test is the one the commands
                // see.
                m_manager = testsupport::make_window_manager(app, velk::WindowModel(velk::WindowTable { { "main", {} } }));
                app.manage(m_manager);
                return {};
            });
        }, main_without_drops())
    {
        m_app.driver().listen("main", "webview-file-drop");
        // The view starts 80 pixels below the window's top edge. Positions sent to
        // handle_file_drop are the window's, so y = 90 is y = 10 in this tab.
        EXPECT_TRUE(m_app.app().add_child_webview("main", { .label = "tab_1", .url = "https://crm.velk.example/",
            .position = { 0, 80 } }));
    }

    void SetUp() override
    {
        // This is done in SetUp because a fatal ASSERT returns from its function, which a
        // constructor does not allow. The log goes under the test's own root.
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
    }

    // Creates the file below the "desk" folder of the test's root and returns its full path. A
    // test that wants a missing file builds the path itself instead of calling this.
    std::string file(std::string const& name, std::string const& text)
    {
        auto path = m_app.root() / "desk" / name;
        testsupport::write_text(path, text);
        return path.string();
    }

    // Plays the page's request to read files for tab_1. It makes no drop itself: the paths must
    // have been dropped on "main" shortly before, or the command refuses them.
    runtime::Reply handle(std::vector<std::string> const& paths, Json position = { { "x", 10 }, { "y", 90 } })
    {
        return m_app.driver().invoke("main", "handle_file_drop", { { "webviewId", "tab_1" }, { "filePaths", paths },
            { "position", position } });
    }

    // The evaluated scripts of the tab that hand over files.
    std::vector<std::string> drop_scripts()
    {
        // The view records each script evaluated in it, so the list is narrowed to those that
        // define or call injectFileDrop with the files.
        std::vector<std::string> out;
        auto tab = m_app.driver().webview("tab_1");
        for (auto const& script : tab->scripts)
            if (script.starts_with("((function injectFileDrop") || script.find("injectFileDrop(filesData") != std::string::npos)
                out.push_back(script);
        return out;
    }

    // Set by the application's set-up, so declared before it.
    std::shared_ptr<velk::WindowManager> m_manager;
    TestApp m_app;
};

TEST_F(FileDropTest, ADropGoesToTheFocusedTabOfThatWindow)
{
    // No tab has the focus yet and no native drop came before, so the command has no tab to
    // announce the drop for.
    auto dropped = m_app.driver().invoke("main", "process_file_drop", { { "windowId", "main" }, { "filePaths", { "/x" } },
        { "position", { { "x", 1 }, { "y", 2 } } } });
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.value, "No focused tab found");

    m_manager->set_focused_tab_id("tab_1");
    dropped = m_app.driver().invoke("main", "process_file_drop", { { "windowId", "main" }, { "filePaths", { "/x" } },
        { "position", { { "x", 1 }, { "y", 2 } } } });
    EXPECT_EQ(dropped.value, Json(nullptr));
    // The event reaches the page's record asynchronously; reading the list before the application
    // is idle could miss it.
    m_app.driver().wait_idle();
    auto events = m_app.driver().webview("main")->events;
    ASSERT_EQ(events.size(), 1u);
    // The position goes through as it came, in the window's pixels. The conversion to the page's
    // pixels comes later, in handle_file_drop.
    EXPECT_EQ(events[0].payload.dump(), R"({"paths":["/x"],"position":{"x":1,"y":2},"tabId":"tab_1","windowId":"main"})");

    // A tab focused in another window does not take a drop on this one.
    ASSERT_TRUE(m_app.app().create_window({ .label = "detached-1", .url = "/window" }));
    EXPECT_TRUE(m_app.app().add_child_webview("detached-1", { .label = "tab_2", .url = "https://crm.velk.example/" }));
    // The manager holds a single focused tab for all windows. tab_2 sits in detached-1, so a drop
    // on "main" must be answered as if no tab had the focus.
    m_manager->set_focused_tab_id("tab_2");
    dropped = m_app.driver().invoke("main", "process_file_drop", { { "windowId", "main" }, { "filePaths", { "/x" } },
        { "position", nullptr } });
    EXPECT_EQ(dropped.value, "No focused tab found");
}

// Opens a tab in "main" with a web view at `corner` (logical pixels).
void open_tab_view(velk::WindowManager& manager, runtime::App const& app, std::string const& id, bool right,
    runtime::LogicalPosition corner)
{
    // A tab needs both halves: the manager's entry and a web view whose label is the tab's id,
    // which is how a drop on the view is matched to the tab. A failed ASSERT here leaves only this
    // helper, and the calling test goes on.
    velk::TabConfig tab;
    tab.id = id;
    tab.title = id;
    tab.url = "https://crm.velk.example/upload";
    tab.active = true;
    tab.window_id = "main";
    tab.is_right_pane = right;
    ASSERT_TRUE(manager.open_tab("main", tab));
    ASSERT_TRUE(app.add_child_webview("main", { .label = id, .url = tab.url, .position = corner, .size = { 700, 700 } }));
}

TEST_F(FileDropTest, FilesDroppedOnATabReachThatTabsPageWhereTheyFell)
{
    auto dropped = file("offer.csv", "a,b");
    m_app.driver().listen("main", "velk://drag-drop");
    struct Case {
        char const* name;
        double scale;
        double zoom;
        bool right;          // the drop lands on the right pane's tab while the left one has the focus
        runtime::PhysicalPosition at; // in the tab's own physical pixels
    } const cases[] = {
        { "zoom 1", 1.0, 1.0, false, { 300, 150 } },
        { "zoom 1.5", 1.0, 1.5, false, { 300, 150 } },
        { "right pane, zoom 1.5", 1.0, 1.5, true, { 300, 150 } },
        { "right pane, zoom 0.8", 1.0, 0.8, true, { 80, 40 } },
        { "right pane, scale 2, zoom 1.5", 2.0, 1.5, true, { 600, 300 } },
    };
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.driver().set_window_size("main", { 1440, 810 }, c.scale);
        auto left = fmt::format("tab_left_{}", n);
        // The views of earlier cases stay open, so the counter gives each case a new pair:
        // tab_left_0 and tab_right_0, then tab_left_1 and tab_right_1.
        auto right = fmt::format("tab_right_{}", n++);
        open_tab_view(*m_manager, m_app.app(), left, false, { 0, 40 });
        open_tab_view(*m_manager, m_app.app(), right, true, { 720, 40 });
        auto target = c.right ? right : left;
        ASSERT_TRUE(m_app.app().get_webview(target)->set_zoom(c.zoom));
        // The left tab has the focus before each drop. In the right pane cases the later check of
        // focused_tab_id therefore shows that the drop itself moved the focus.
        m_manager->set_focused_tab_id(left);
        // Events pile up over the cases, and the announcement adds one as well, so the count is
        // taken anew before each drop.
        auto before = m_app.driver().webview("main")->events.size();

        m_app.driver().drop_files_on(target, { dropped }, c.at);
        m_app.driver().wait_idle();
        // The window's page hears of it in the window's physical pixels.
        auto events = m_app.driver().webview("main")->events;
        ASSERT_EQ(events.size(), before + 1);
        // Moves the point from the tab's pixels to the window's. At scale 2 the right view's
        // logical corner 720, 40 is 1440, 80 in physical pixels, so a drop at 600, 300 is reported
        // at 2040, 380.
        auto origin = m_app.app().get_webview(target)->position().value();
        Json position { { "x", origin.x + c.at.x }, { "y", origin.y + c.at.y } };
        EXPECT_EQ(events.back().event, "velk://drag-drop");
        EXPECT_EQ(events.back().payload, (Json { { "paths", { dropped } }, { "position", position } }));
        EXPECT_EQ(m_manager->focused_tab_id(), target);

        // What the window's page then does: the drop is announced for the tab it fell on,
        // and that tab's page gets the file at the point in its own CSS pixels.
        auto announced = m_app.driver().invoke("main", "process_file_drop",
            { { "windowId", "main" }, { "filePaths", { dropped } }, { "position", position } });
        ASSERT_TRUE(announced.ok) << announced.value.dump();
        m_app.driver().wait_idle();
        events = m_app.driver().webview("main")->events;
        EXPECT_EQ(events.back().event, "webview-file-drop");
        EXPECT_EQ(events.back().payload.value("tabId", ""), target);
        auto reply = m_app.driver().invoke("main", "handle_file_drop",
            { { "webviewId", target }, { "filePaths", { dropped } }, { "position", position } });
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        auto scripts = m_app.driver().webview(target)->scripts;
        ASSERT_FALSE(scripts.empty());
        // The origin cancels out again, which leaves the point in the tab divided by scale times
        // zoom: 600 / (2 * 1.5) = 200 and 300 / 3 = 100. At zoom 0.8, 80 becomes 100. The position
        // is the script's last argument, so comparing the end of the script is enough.
        auto css = Json { { "x", c.at.x / (c.scale * c.zoom) }, { "y", c.at.y / (c.scale * c.zoom) } }.dump();
        EXPECT_TRUE(scripts.back().ends_with(", " + css + ")")) << scripts.back().substr(scripts.back().size() - 60);
    }
}

TEST_F(FileDropTest, ADropGoesWhereItFellWhateverPageClaimsTheFocusMeanwhile)
{
    auto dropped = file("offer.csv", "a,b");
    open_tab_view(*m_manager, m_app.app(), "tab_worked", false, { 0, 40 });
    open_tab_view(*m_manager, m_app.app(), "tab_claiming", true, { 720, 40 });
    for (auto const* id : { "tab_worked", "tab_claiming" })
        ASSERT_TRUE(m_app.app().get_webview(id)->show());
    // The rounds repeat on the same two tabs, so a later drop has to win over the focus claimed in
    // the round before as well.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        m_app.driver().drop_files_on("tab_worked", { dropped }, { 100, 100 });
        m_app.driver().wait_idle();
        // Before the window's page passes the drop on, the other page claims the focus.
        ASSERT_EQ(m_app.driver().invoke("tab_claiming", "set_focused_webview", { { "tabId", "tab_claiming" } }).value,
            Json(nullptr));
        // The point is the drop's 100, 100 moved by the view's corner 0, 40. The announcement has
        // to name the tab the files fell on, although another page has claimed the focus since.
        auto announced = m_app.driver().invoke("main", "process_file_drop",
            { { "windowId", "main" }, { "filePaths", { dropped } }, { "position", { { "x", 100 }, { "y", 140 } } } });
        ASSERT_TRUE(announced.ok) << announced.value.dump();
        m_app.driver().wait_idle();
        auto events = m_app.driver().webview("main")->events;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().event, "webview-file-drop");
        EXPECT_EQ(events.back().payload.value("tabId", ""), "tab_worked");
    }
}

TEST_F(FileDropTest, DropsThatAreNotATabsStayWhereTheyFell)
{
    auto dropped = file("offer.csv", "a,b");
    m_app.driver().listen("main", "velk://drag-drop");
    open_tab_view(*m_manager, m_app.app(), "tab_shown", false, { 0, 40 });
    // Neither of these two views is entered in the manager as a tab. The first takes native drops,
    // the second leaves them to its page.
    ASSERT_TRUE(m_app.app().add_child_webview("main", { .label = "velk-login", .url = "https://portal.velk.example/" }));
    ASSERT_TRUE(m_app.app().add_child_webview("main", { .label = "no-drops", .url = "https://crm.velk.example/", .drag_drop = false }));
    m_manager->set_focused_tab_id("tab_shown");

    // The main page keeps its own drops, and so does a view made without native drops.
    m_app.driver().drop_files_on("main", { dropped }, { 10, 10 });
    m_app.driver().drop_files_on("no-drops", { dropped }, { 10, 10 });
    m_app.driver().wait_idle();
    EXPECT_EQ(m_app.driver().webview("main")->page_drops, (std::vector<std::vector<std::string>> { { dropped } }));
    EXPECT_EQ(m_app.driver().webview("no-drops")->page_drops, (std::vector<std::vector<std::string>> { { dropped } }));
    // A drop kept by a page raises no window event and is not remembered either, so it gives no
    // right to read its paths through handle_file_drop.
    EXPECT_TRUE(m_app.driver().webview("main")->events.empty());
    EXPECT_FALSE(file_drop::were_dropped("main", { dropped }));

    // A drop on a view that is no tab is the window's, for the tab that has the focus.
    m_app.driver().drop_files_on("velk-login", { dropped }, { 10, 10 });
    m_app.driver().wait_idle();
    // The one event comes from the login view's drop. The focus stays on tab_shown, since there is
    // no tab under the drop to move it to, and the paths are remembered for the window "main".
    EXPECT_EQ(m_app.driver().webview("main")->events.size(), 1u);
    EXPECT_EQ(m_manager->focused_tab_id(), "tab_shown");
    EXPECT_TRUE(file_drop::were_dropped("main", { dropped }));
}

TEST_F(FileDropTest, DroppedFilesReachThePageScript)
{
    auto first = file("Report.PDF", "%PDF");
    auto empty = file("empty.txt", "");
    auto missing = (m_app.root() / "desk" / "gone.png").string();
    // The missing file is part of the drop too, so that it passes the check on dropped paths and
    // gets as far as the check that it exists.
    m_app.driver().drop_files("main", { first, missing, empty }, { 10, 90 });

    auto reply = handle({ first, missing, empty }, { { "x", 110 }, { "y", 230 } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // A missing file is skipped with a warning while the others still go through. An empty file
    // counts and arrives with an empty data array, hence 2 of 3.
    EXPECT_EQ(reply.value.dump(), R"({"filesCount":2,"success":true})");
    auto scripts = drop_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    // The content travels as a list of byte values, so %PDF is 37, 80, 68, 70, and only the file's
    // name is passed, not its path. The position 110, 230 loses the tab's origin 0, 80 and becomes
    // 110, 150.
    EXPECT_NE(scripts[0].find(R"([{"name":"Report.PDF","data":[37,80,68,70],"mime_type":"application/pdf"},)"
                              R"({"name":"empty.txt","data":[],"mime_type":"text/plain"}], {"x":110.0,"y":150.0}))"),
        std::string::npos);
    auto lines = log_lines();
    EXPECT_EQ(std::ranges::count(lines, "[app_lib::webview][WARN] File does not exist: " + missing), 1);
    EXPECT_EQ(std::ranges::count(lines, "[app_lib::webview][INFO] Processing file: Report.PDF (application/pdf)"), 1);
    EXPECT_EQ(std::ranges::count(lines, "[app_lib::webview][INFO] Injecting 2 file(s) into webview tab_1"), 1);
}

TEST_F(FileDropTest, OnlyWhatTheUserDroppedIsRead)
{
    auto dropped = file("a.txt", "a");
    auto other = file("secret.txt", "not dropped");
    auto folder = (m_app.root() / "desk").string();
    // All paths but the one of secret.txt are in the drop, so the later cases fail for their own
    // reasons and not for being undropped. The cases share this one drop.
    m_app.driver().drop_files("main", { dropped, folder, (m_app.root() / "none").string() }, { 0, 0 });

    // A null error marks the folder case, where the end of the message comes from the failed read;
    // only its beginning, with the path, is compared. An empty list passes the check on dropped
    // paths and fails because no file is left to send.
    struct Case {
        char const* name;
        std::vector<std::string> paths;
        char const* error;
    } const cases[] = {
        { "a path the page named", { dropped, other }, "Refused to read files that were not dropped on the window: main" },
        { "a folder", { dropped, folder }, nullptr },
        { "nothing that exists", { (m_app.root() / "none").string() }, "All provided files were skipped (not found, or invalid)" },
        { "nothing at all", {}, "All provided files were skipped (not found, or invalid)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = handle(c.paths);
        EXPECT_FALSE(reply.ok);
        if (c.error)
            EXPECT_EQ(reply.value, c.error);
        else
            EXPECT_TRUE(reply.value.get<std::string>().starts_with("Failed to read file " + folder + ": ")) << reply.value.dump();
    }
    // The first two cases also held a.txt, which was dropped and readable. One refused or
    // unreadable path stops the whole request, so the page gets no part of it.
    EXPECT_TRUE(drop_scripts().empty());
    auto unknown = m_app.driver().invoke("main", "handle_file_drop", { { "webviewId", "tab_9" }, { "filePaths", { dropped } },
        { "position", nullptr } });
    EXPECT_EQ(unknown.value, "Webview not found: tab_9");
}

TEST_F(FileDropTest, APageWithoutAFileInputSaysSo)
{
    auto dropped = file("a.txt", "a");
    m_app.driver().drop_files("main", { dropped }, { 0, 0 });
    // The script's return value decides the reply: with success false, the command fails and
    // passes on the page's own error text.
    m_app.driver().set_script_result("tab_1", { { "success", false }, { "error", "No file input found at drop position" } });
    auto reply = handle({ dropped });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "No file input found at drop position");
    // Here the evaluation itself fails, so the error names the tab and the cause. The same paths
    // can be read again because a first read does not use up the remembered drop.
    m_app.driver().fail("evaluate_script", "the page is gone");
    reply = handle({ dropped });
    EXPECT_EQ(reply.value, "Failed to execute file drop injection in webview tab_1: the page is gone");
}

TEST_F(FileDropTest, ADropTooLargeForThePageIsRefused)
{
    auto big = m_app.root() / "desk" / "big.bin";
    testsupport::write_text(big, "x");
    // Growing the file by resize_file puts it one byte over the limit without the test writing all
    // that content. The file must exist first, hence the one-character write.
    std::filesystem::resize_file(big, file_drop::max_drop_bytes + 1);
    m_app.driver().drop_files("main", { big.string() }, { 0, 0 });
    auto reply = handle({ big.string() });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Dropped files too large: more than 50 MB in all");
}

} // namespace
