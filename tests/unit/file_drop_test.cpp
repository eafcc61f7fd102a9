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

using runtime::Json;
using testsupport::log_lines;
using testsupport::TestApp;

namespace {

namespace file_drop = velk::file_drop;

TEST(FileDropTypes, ExtensionsGiveTheirTypes)
{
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
    EXPECT_EQ(file_drop::mime_type_for_extension("PNG"), "image/png");
    EXPECT_EQ(file_drop::mime_type_for_extension("exe"), std::nullopt);
    // The dotted capital I lower-cases to two characters, so it never passes for an ASCII i.
    EXPECT_EQ(file_drop::mime_type_for_extension("T\xc4\xb0" "F"), std::nullopt);
}

TEST(FileDropPosition, WindowPixelsBecomeThePagesPixels)
{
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
    auto const at = std::chrono::steady_clock::now();
    file_drop::remember_native_drop("w-recent", { "/a", "/b" }, at);
    EXPECT_TRUE(file_drop::were_dropped("w-recent", { "/a" }, at));
    EXPECT_TRUE(file_drop::were_dropped("w-recent", { "/b", "/a" }, at + std::chrono::seconds(29)));
    EXPECT_FALSE(file_drop::were_dropped("w-recent", { "/a" }, at + std::chrono::seconds(31)));
    EXPECT_FALSE(file_drop::were_dropped("w-recent", { "/a", "/etc/passwd" }, at));
    EXPECT_FALSE(file_drop::were_dropped("w-other", { "/a" }, at));
    // A later drop replaces the earlier one.
    file_drop::remember_native_drop("w-recent", { "/c" }, at);
    EXPECT_FALSE(file_drop::were_dropped("w-recent", { "/a" }, at));
}

class FileDropTest : public ::testing::Test {
protected:
    FileDropTest()
        : m_app([this](runtime::Builder& builder) {
            builder.invoke_handler(velk::invoke_handler);
            builder.on_window_event(velk::handle_window_event);
            builder.setup([this](runtime::App const& app) -> runtime::Result<> {
                m_manager = testsupport::make_window_manager(app, velk::WindowModel(velk::WindowTable { { "main", {} } }));
                app.manage(m_manager);
                return {};
            });
        })
    {
        m_app.driver().listen("main", "webview-file-drop");
        EXPECT_TRUE(m_app.app().add_child_webview("main", { .label = "tab_1", .url = "https://crm.velk.example/",
            .position = { 0, 80 } }));
    }

    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
    }

    std::string file(std::string const& name, std::string const& text)
    {
        auto path = m_app.root() / "desk" / name;
        testsupport::write_text(path, text);
        return path.string();
    }

    runtime::Reply handle(std::vector<std::string> const& paths, Json position = { { "x", 10 }, { "y", 90 } })
    {
        return m_app.driver().invoke("main", "handle_file_drop", { { "webviewId", "tab_1" }, { "filePaths", paths },
            { "position", position } });
    }

    // The evaluated scripts of the tab that hand over files.
    std::vector<std::string> drop_scripts()
    {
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
    auto dropped = m_app.driver().invoke("main", "process_file_drop", { { "windowId", "main" }, { "filePaths", { "/x" } },
        { "position", { { "x", 1 }, { "y", 2 } } } });
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.value, "No focused tab found");

    m_manager->set_focused_tab_id("tab_1");
    dropped = m_app.driver().invoke("main", "process_file_drop", { { "windowId", "main" }, { "filePaths", { "/x" } },
        { "position", { { "x", 1 }, { "y", 2 } } } });
    EXPECT_EQ(dropped.value, Json(nullptr));
    m_app.driver().wait_idle();
    auto events = m_app.driver().webview("main")->events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), R"({"paths":["/x"],"position":{"x":1,"y":2},"tabId":"tab_1","windowId":"main"})");

    // A tab focused in another window does not take a drop on this one.
    ASSERT_TRUE(m_app.app().create_window({ .label = "detached-1", .url = "/window" }));
    EXPECT_TRUE(m_app.app().add_child_webview("detached-1", { .label = "tab_2", .url = "https://crm.velk.example/" }));
    m_manager->set_focused_tab_id("tab_2");
    dropped = m_app.driver().invoke("main", "process_file_drop", { { "windowId", "main" }, { "filePaths", { "/x" } },
        { "position", nullptr } });
    EXPECT_EQ(dropped.value, "No focused tab found");
}

TEST_F(FileDropTest, DroppedFilesReachThePageScript)
{
    auto first = file("Report.PDF", "%PDF");
    auto empty = file("empty.txt", "");
    auto missing = (m_app.root() / "desk" / "gone.png").string();
    m_app.driver().drop_files("main", { first, missing, empty }, { 10, 90 });

    auto reply = handle({ first, missing, empty }, { { "x", 110 }, { "y", 230 } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), R"({"filesCount":2,"success":true})");
    auto scripts = drop_scripts();
    ASSERT_EQ(scripts.size(), 1u);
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
    m_app.driver().drop_files("main", { dropped, folder, (m_app.root() / "none").string() }, { 0, 0 });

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
    EXPECT_TRUE(drop_scripts().empty());
    auto unknown = m_app.driver().invoke("main", "handle_file_drop", { { "webviewId", "tab_9" }, { "filePaths", { dropped } },
        { "position", nullptr } });
    EXPECT_EQ(unknown.value, "Webview not found: tab_9");
}

TEST_F(FileDropTest, APageWithoutAFileInputSaysSo)
{
    auto dropped = file("a.txt", "a");
    m_app.driver().drop_files("main", { dropped }, { 0, 0 });
    m_app.driver().set_script_result("tab_1", { { "success", false }, { "error", "No file input found at drop position" } });
    auto reply = handle({ dropped });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "No file input found at drop position");
    m_app.driver().fail("evaluate_script", "the page is gone");
    reply = handle({ dropped });
    EXPECT_EQ(reply.value, "Failed to execute file drop injection in webview tab_1: the page is gone");
}

TEST_F(FileDropTest, ADropTooLargeForThePageIsRefused)
{
    auto big = m_app.root() / "desk" / "big.bin";
    testsupport::write_text(big, "x");
    std::filesystem::resize_file(big, file_drop::max_drop_bytes + 1);
    m_app.driver().drop_files("main", { big.string() }, { 0, 0 });
    auto reply = handle({ big.string() });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Dropped files too large: more than 50 MB in all");
}

} // namespace
