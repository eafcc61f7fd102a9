// The tab script in a real engine, on pages served over HTTPS: put into every document as it
// starts, harmless when evaluated again, and doing each of its jobs.

#include "tab_pages.hpp"

#include "velk/build_settings.hpp"
#include "webview/tab_script.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

namespace gtktest {
namespace {

using runtime::Json;

// A format template: both {} take the title, so the heading on screen matches what the title calls
// report. It goes through fmt, so a literal brace added here, in a style block or a script, must
// be doubled. The first test clicks the link by its id, blank.
constexpr char plain_page[] = R"(<!doctype html><html><head><title>{}</title></head>
<body style='margin:0;background:#f4f1ea;font:16px sans-serif'><h1 style='margin:24px'>{}</h1>
<p style='margin:24px'><a id='blank' href='https://app.velk.example/new' target='_blank'>new tab</a></p></body></html>)";

std::string page(std::string const& title)
{
    return fmt::format(plain_page, title, title);
}

// Follows one tab from hidden to shown, evaluates the script a second time in the same document,
// then counts the calls. The counts are kept by tab id and are exact, so another tab reusing this
// id would upset them.
TEST(GtkTabScript, RevealsTheHiddenWebviewAndASecondEvaluationIsHarmless)
{
    auto& session = Session::get();
    auto& calls = PageCalls::get();
    session.add_https_file("/tab/reveal.html", page("Reveal"));
    auto navigations = std::make_shared<Navigations>();
    auto tab = open_tab({ .id = "tab_reveal", .url = session.https_origin() + "/tab/reveal.html" }, navigations);
    ASSERT_TRUE(tab) << tab.error();
    EXPECT_EQ(tab->is_visible(), runtime::Result<bool>(false));

    // Created hidden, the page asks to be shown once it has rendered.
    ASSERT_TRUE(calls.wait_for_args("tab_reveal", "show_webview", { { "webviewId", "tab_reveal" } }));
    EXPECT_EQ(tab->is_visible(), runtime::Result<bool>(true));
    EXPECT_TRUE(calls.wait_for_args("tab_reveal", "update_tab_title", { { "tabId", "tab_reveal" }, { "title", "Reveal" } }));

    // The same script once more in the same document: the marker holds, the reveal is asked
    // once more, and a click still acts once.
    ASSERT_TRUE(tab->eval(*velk::fill_tab_script("tab_reveal", "light")));
    // The 2 is a running total: one request from the page's load and one from the second
    // evaluation.
    ASSERT_TRUE(calls.wait_for("tab_reveal", "show_webview", 2));
    auto state = ask_page(*tab, "marker", "report({ marker: window.__VELK_DESKTOP_INJECTED__ === true, desktop: window._DESKTOP_APP_ });");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->payload.value("marker", false), true);
    EXPECT_EQ(state->payload.value("desktop", false), true);

    // The report comes after the click in the same script, so an answer means the click's handlers
    // have already run.
    auto clicked = ask_page(*tab, "clicked", "document.getElementById('blank').click(); report();");
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(calls.wait_for("tab_reveal", "emit_open_new_tab"));
    // A doubled call could still be on its way when the first one arrives. These 300 ms let it
    // land, so that the exact counts below would catch it.
    ASSERT_TRUE(ask_page(*tab, "settled", "setTimeout(() => report(), 300);"));
    auto opened = calls.of("tab_reveal", "emit_open_new_tab");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args, (Json { { "url", "https://app.velk.example/new" } }));
    EXPECT_EQ(calls.count("tab_reveal", "close_share_dialog_on_webview_click"), 1u);
    // Still the two from before: the click asks for no further reveal.
    EXPECT_EQ(calls.count("tab_reveal", "show_webview"), 2u);
    ASSERT_TRUE(tab->close());
}

TEST(GtkTabScript, TitleIsTrackedThroughANavigationSlowerThanTheFirstReinjection)
{
    auto& session = Session::get();
    auto& calls = PageCalls::get();
    session.add_https_file("/tab/first.html", page("First page"));
    // The answer is held back for two seconds, which leaves the old document in place long enough
    // to send its own request before the new one replaces it.
    session.add_https_file("/tab/slow.html", page("Slow page"), { { "delay_ms", 2000 } });
    auto navigations = std::make_shared<Navigations>();
    auto tab = open_tab({ .id = "tab_title", .url = session.https_origin() + "/tab/first.html" }, navigations);
    ASSERT_TRUE(tab) << tab.error();
    ASSERT_TRUE(calls.wait_for_args("tab_title", "update_tab_title", { { "tabId", "tab_title" }, { "title", "First page" } }));

    ASSERT_TRUE(tab->eval("location.href = '/tab/slow.html';"));
    // The old document still asks for re-injection as it goes; the new one has the script
    // from its start, however long the answer took.
    EXPECT_TRUE(calls.wait_for_args("tab_title", "request_reinject_scripts", { { "tabId", "tab_title" } }));
    ASSERT_TRUE(calls.wait_for_args("tab_title", "update_tab_title", { { "tabId", "tab_title" }, { "title", "Slow page" } }));
    // Read only after the new title has arrived, when the slow page is certain to have replaced
    // the first.
    EXPECT_EQ(tab->url(), runtime::Result<std::string>(session.https_origin() + "/tab/slow.html"));

    // No load takes place here, so this title can only be reported by a script that keeps watching
    // the document.
    ASSERT_TRUE(tab->eval("document.title = 'Renamed';"));
    EXPECT_TRUE(calls.wait_for_args("tab_title", "update_tab_title", { { "tabId", "tab_title" }, { "title", "Renamed" } }));
    ASSERT_TRUE(tab->close());
}

TEST(GtkTabScript, ZoomIndicatorShowsTheLevelAndFullScreenMaximisesTheWindowOnce)
{
    auto& session = Session::get();
    auto& calls = PageCalls::get();
    session.add_https_file("/tab/zoom.html", page("Zoom"));
    auto navigations = std::make_shared<Navigations>();
    auto tab = open_tab({ .id = "tab_zoom", .url = session.https_origin() + "/tab/zoom.html", .position = { 0, 40 } }, navigations);
    ASSERT_TRUE(tab) << tab.error();
    ASSERT_TRUE(calls.wait_for("tab_zoom", "show_webview"));

    // Setting the zoom and showing the indicator are separate steps here: the level is set
    // natively, then the page's function is called with the same number.
    ASSERT_TRUE(tab->set_zoom(1.25));
    EXPECT_EQ(tab->zoom(), runtime::Result<double>(1.25));
    ASSERT_TRUE(tab->eval("if (window.__showZoomIndicator) { window.__showZoomIndicator(1.25); }"));
    auto shown = ask_page(*tab, "zoom", R"(const element = document.querySelector('.velk-zoom-indicator');
        report({ count: document.querySelectorAll('.velk-zoom-indicator').length,
                 text: element.querySelector('.velk-zoom-percentage').textContent,
                 transform: element.style.transform, shown: element.classList.contains('show') });)");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->payload.value("count", 0), 1);
    // The factor as a percentage: 1.25 * 100 = 125.
    EXPECT_EQ(shown->payload.value("text", ""), "125%");
    // The inverse of the zoom, 1 / 1.25 = 0.8, so the indicator keeps its size on screen while the
    // page around it grows.
    EXPECT_EQ(shown->payload.value("transform", ""), "scale(0.8)");
    EXPECT_EQ(shown->payload.value("shown", false), true);
    // The indicator over the page, as the user sees it.
    auto shot = std::filesystem::path(velk::build::binary_dir) / "tab-zoom-shot.png";
    // A picture left by an earlier run must not pass for this one's.
    std::filesystem::remove(shot);
    EXPECT_EQ(shell(screenshot_command(shot.string())), 0);
    ASSERT_TRUE(tab->set_zoom(1.0));

    // The page's promise resolves although no element goes full screen: the request becomes a
    // toggle_maximize call for the window.
    auto full = ask_page(*tab, "fullscreen", R"(document.body.requestFullscreen().then(
        () => report({ resolved: true, fullscreen: document.fullscreenElement !== null }));)");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->payload.value("resolved", false), true);
    // The fallback is true, so an answer without this field fails the check instead of passing it.
    EXPECT_EQ(full->payload.value("fullscreen", true), false);
    ASSERT_TRUE(calls.wait_for("tab_zoom", "toggle_maximize"));
    ASSERT_TRUE(ask_page(*tab, "settled", "setTimeout(() => report(), 300);"));
    EXPECT_EQ(calls.count("tab_zoom", "toggle_maximize"), 1u);
    ASSERT_TRUE(tab->close());
}

} // namespace
} // namespace gtktest
