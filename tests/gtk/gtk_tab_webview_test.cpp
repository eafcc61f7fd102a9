// A tab web view made through the real command, in a real window: hidden until its page has
// rendered, and kept on the hosted service natively when the page's own guard never sees a
// click (here the page stops every click before the document does): a _blank link becomes
// a new tab, a link or a script elsewhere goes to the system browser and the tab stays.

#include "tab_pages.hpp"

#include "commands/invoke_handler.hpp"
#include "velk/build_settings.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace gtktest {
namespace {

bool relayed(Report const& report, std::string const& event, std::string const& url)
{
    return report.payload.is_object() && report.payload.value("kind", "") == "relay"
        && report.payload.value("event", "") == event && report.payload.value("url", "") == url;
}

constexpr char host_page[] = R"(<!doctype html><body style='margin:0;background:#20242c'>
<div style='height:40px;background:#101318;color:white;font:16px sans-serif;line-height:40px;padding-left:8px'>VELK QV</div>
<script>
const velk = window.__VELK__;
const report = (payload) => velk.invoke('report', payload);
Promise.all(['open-new-tab', 'open-external-url'].map((name) =>
    velk.listen(name, (e) => report({{ kind: 'relay', event: name, url: e.payload }})))).then(async () => {{
  const scale = devicePixelRatio;
  await velk.invoke('create_tab_webview', {{ windowLabel: 'main', tabId: 'tab_native', url: '{}',
      x: 0, y: 40, width: Math.round(innerWidth * scale), height: Math.round((innerHeight - 40) * scale) }});
  report({{ kind: 'created' }});
}}).catch((e) => report({{ kind: 'failed', error: String(e) }}));
</script></body>)";

constexpr char tab_page[] = R"(<!doctype html><html><head><title>Native guard</title></head>
<body style='margin:0;background:#f4f1ea;font:18px sans-serif'><h1 style='margin:24px'>Native guard</h1>
<p style='margin:24px'><a id='blank' href='https://app.velk.example/native-blank' target='_blank'>new tab</a></p>
<p style='margin:24px'><a id='away' href='https://outside.example/native-away'>outside</a></p>
<script>window.addEventListener('click', (e) => e.stopPropagation(), true);</script></body></html>)";

TEST(GtkTabWebview, CreatedHiddenThroughTheCommandAndGuardedNatively)
{
    auto& session = Session::get();
    auto& calls = PageCalls::get();
    auto const& app = session.app();
    session.on_command("create_tab_webview", [app](runtime::Invoke& call) { velk::invoke_handler(app, call); });
    auto const url = session.https_origin() + "/tab/native.html";
    session.add_https_file("/tab/native.html", tab_page);
    session.add_page("/tabs-host.html", fmt::format(host_page, url));
    ASSERT_TRUE(app.get_webview("main")->navigate("/tabs-host.html"));

    auto created = session.wait_report([](Report const& r) {
        auto kind = r.payload.is_object() ? r.payload.value("kind", "") : "";
        return kind == "created" || kind == "failed";
    });
    ASSERT_TRUE(created);
    ASSERT_EQ(created->payload.value("kind", ""), "created") << created->payload.dump();
    ASSERT_TRUE(calls.wait_for_args("tab_native", "show_webview", { { "webviewId", "tab_native" } }));
    auto tab = app.get_webview("tab_native");
    ASSERT_TRUE(tab);
    EXPECT_TRUE(calls.wait_for_args("tab_native", "update_tab_title", { { "title", "Native guard" } }));

    auto window = app.get_window("main");
    ASSERT_TRUE(window->set_focus());
    auto at = window->inner_position();
    ASSERT_TRUE(at);
    auto click = [&](char const* id) {
        auto box = ask_page(*tab, "box", fmt::format("const r = document.getElementById('{}').getBoundingClientRect();"
                                                     " report({{ x: Math.round(r.left + 10), y: Math.round(r.top + r.height / 2) }});",
                                             id));
        ASSERT_TRUE(box);
        auto x = at->x + box->payload.value("x", 0);
        auto y = at->y + 40 + box->payload.value("y", 0);
        ASSERT_EQ(shell(fmt::format("{} mousemove {} {} click 1", input_tool(), x, y)), 0);
    };

    click("blank");
    EXPECT_TRUE(session.wait_report([](Report const& r) { return relayed(r, "open-new-tab", "https://app.velk.example/native-blank"); }));
    click("away");
    EXPECT_TRUE(session.wait_report([](Report const& r) { return relayed(r, "open-external-url", "https://outside.example/native-away"); }));
    ASSERT_TRUE(tab->eval("location.href = 'https://outside.example/scripted?code=c1';"));
    EXPECT_TRUE(session.wait_report([](Report const& r) { return relayed(r, "open-external-url", "https://outside.example/scripted?code=c1"); }));

    // The page's guard saw none of it, and the tab stayed where it was.
    ASSERT_TRUE(ask_page(*tab, "settled", "setTimeout(() => report(), 300);"));
    EXPECT_EQ(calls.count("tab_native", "emit_open_new_tab"), 0u);
    EXPECT_EQ(calls.count("tab_native", "emit_open_external_url"), 0u);
    EXPECT_EQ(tab->url(), runtime::Result<std::string>(url));
    auto shot = std::filesystem::path(velk::build::binary_dir) / "tab-webview-shot.png";
    std::filesystem::remove(shot);
    EXPECT_EQ(shell(screenshot_command(shot.string())), 0);
    ASSERT_TRUE(tab->close());
}

// A tab moved to the other pane while hidden: its web view is placed and sized, then shown,
// and the page must take the new width.
TEST(GtkTabWebview, AViewResizedWhileHiddenTakesItsSizeWhenShown)
{
    auto& session = Session::get();
    auto const& app = session.app();
    session.add_https_file("/tab/size.html", "<!doctype html><title>Size</title><body></body>");
    runtime::ChildWebviewDef def;
    def.label = "tab_size";
    def.url = session.https_origin() + "/tab/size.html";
    def.position = { 0, 40 };
    def.size = { 600, 300 };
    def.visible = true;
    auto ready = std::make_shared<std::atomic<bool>>(false);
    def.on_page_load = [ready](runtime::PageLoadEvent const& event) {
        if (event.kind == runtime::PageLoadKind::DomReady)
            *ready = true;
    };
    ASSERT_TRUE(app.add_child_webview("main", std::move(def)));
    ASSERT_TRUE(session.wait_until([&] { return ready->load(); }, 10s));
    auto tab = app.get_webview("tab_size");
    ASSERT_TRUE(tab);
    auto width = [&]() -> int {
        auto r = ask_page(*tab, "width", "report({ width: Math.round(innerWidth * devicePixelRatio) });");
        return r ? r->payload.value("width", -1) : -1;
    };
    // Sizes and positions in physical pixels, as the page's width is read.
    ASSERT_TRUE(session.wait_until([&] { return width() == 600; }, 10s)) << width();
    ASSERT_TRUE(tab->hide());
    ASSERT_TRUE(tab->set_position({ 310, 40 }));
    ASSERT_TRUE(tab->set_size({ 290, 300 }));
    ASSERT_TRUE(tab->show());
    EXPECT_TRUE(session.wait_until([&] { return width() == 290; }, 5s)) << width();
    ASSERT_TRUE(tab->close());
}

} // namespace
} // namespace gtktest
