// The access list in a real engine: a hosted https page in a child web view reaches the
// program's own commands through the bridge, but no plugin command, and none of the
// plugins' page scripts runs in it; the program's own page keeps both.

#include "gtk_session.hpp"

#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace gtktest {
namespace {

namespace fs = std::filesystem;

bool has_kind(Report const& report, std::string const& kind)
{
    return report.payload.is_object() && report.payload.value("kind", "") == kind;
}

// Tries a plugin command, shows the answer on the page and reports it; then clicks a link
// meant for a new window, which the opener's link script would hand to the system.
std::string probe_page(std::string const& kind, std::string const& colour, std::string const& heading, std::string const& path)
{
    return R"(<!doctype html><html><body style="margin:0;padding:16px;font:18px sans-serif;background:)" + colour
        + R"(;color:white"><h2>)" + heading + R"(</h2><p id="out">waiting</p><p id="read"></p>
        <a id="blank" href="https://example.org/)" + kind + R"(" target="_blank">new window</a>
        <script>
        const out = document.getElementById('out');
        const bridge = window.__VELK__;
        bridge.invoke('plugin:fs|exists', { path: )" + runtime::Json(path).dump() + R"( })
          .then((value) => ({ admitted: true, value }), (error) => ({ admitted: false, error: String(error) }))
          .then((answer) => {
            out.textContent = 'plugin:fs|exists: ' + (answer.admitted ? 'answered ' + JSON.stringify(answer.value) : answer.error);
            document.getElementById('blank').click();
            return bridge.invoke('plugin:fs|read_text_file', { path: )" + runtime::Json(path + "/app-settings.json").dump() + R"( })
              .then(() => null, (error) => String(error))
              .then((readError) => {
                document.getElementById('read').textContent = 'plugin:fs|read_text_file: ' + (readError || 'read');
                return readError;
              })
              .then((readError) => bridge.invoke('report', Object.assign({ kind: ')" + kind
        + R"(', href: location.href, readError }, answer)));
          });
        </script></body></html>)";
}

TEST(GtkAccess, AnHttpsPageInAChildWebviewGetsNoPluginCommand)
{
    auto& session = Session::get();
    auto const& app = session.app();
    auto& system = dynamic_cast<runtime::RecordingSystem&>(app.system());

    // The settings folder of this run: inside the file-system scope.
    auto const config = (session.root() / "config").string();
    fs::create_directories(config);
    std::ofstream(config + "/app-settings.json") << "{}";
    session.add_https_file("/hosted.html", probe_page("hosted", "#7a2030", "hosted page (https, child web view)", config));

    // The program's own page in the main web view: admitted, and its link script runs.
    session.add_page("/own.html", probe_page("own", "#204a80", "program page (main web view)", config));
    ASSERT_TRUE(app.get_webview("main")->navigate("/own.html"));
    auto own = session.wait_report([](Report const& r) { return has_kind(r, "own"); });
    ASSERT_TRUE(own);
    EXPECT_EQ(own->payload.value("admitted", false), true) << own->payload.dump();
    EXPECT_TRUE(own->payload["readError"].is_null()) << own->payload.dump();
    EXPECT_TRUE(session.wait_until([&] {
        auto opened = system.opened();
        return std::find(opened.begin(), opened.end(), "https://example.org/own") != opened.end();
    }));

    runtime::ChildWebviewDef def;
    def.label = "tab_acl";
    def.url = session.https_origin() + "/hosted.html";
    def.position = runtime::LogicalPosition { 40, 260 };
    def.size = runtime::PhysicalSize { 900, 300 };
    def.visible = true;
    auto child = app.add_child_webview("main", def);
    ASSERT_TRUE(child) << child.error();

    auto hosted = session.wait_report([](Report const& r) { return has_kind(r, "hosted"); });
    ASSERT_TRUE(hosted) << "the hosted page did not load or did not reach the bridge";
    EXPECT_EQ(hosted->webview, "tab_acl");
    EXPECT_TRUE(hosted->payload.value("href", "").starts_with(session.https_origin() + "/")) << hosted->payload.dump();
    EXPECT_EQ(hosted->payload.value("admitted", true), false);
    EXPECT_EQ(hosted->payload.value("error", ""), "Command plugin:fs|exists not allowed by ACL");
    EXPECT_EQ(hosted->payload.value("readError", ""), "Command plugin:fs|read_text_file not allowed by ACL");

    // The screen as the user would see it: the program's page above, the hosted page in
    // its child web view below, each with the answer it got.
    auto const shot = shot_file("access-shot");
    std::filesystem::remove(shot);
    EXPECT_EQ(shell(screenshot_command(shot)), 0);

    // The hosted page's new-window link never reached the system's handler.
    ASSERT_TRUE(app.run_on_main([] {}));
    auto opened = system.opened();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "https://example.org/hosted"), 0);

    ASSERT_TRUE(child->close());
}

} // namespace
} // namespace gtktest
