// A tab torn off into a window of its own and dropped back, through the window manager's
// moves, with real windows: its web view goes along, page and all (a filled-in form field
// keeps its text, the server is asked for the page once), and the tab script in that page
// speaks for the tab's new id from then on.

#include "tab_pages.hpp"

#include "webview/kept_webviews.hpp"
#include "webview/tab_webview.hpp"
#include "window_manager/window_manager.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace gtktest {
namespace {

constexpr char form_path[] = "/tab/move-form.html";
constexpr char form_page[] = R"(<!doctype html><html><head><title>Form</title></head>
<body style='margin:0;background:#f4f1ea;font:18px sans-serif'><h1 style='margin:24px'>A form to keep</h1>
<p style='margin:24px'><input id='note' style='font:18px sans-serif;width:320px'></p></body></html>)";
constexpr char typed[] = "typed before the move";

velk::TabConfig form_tab(std::string id, std::string url, bool active)
{
    velk::TabConfig tab;
    tab.id = std::move(id);
    tab.title = "Form";
    tab.url = url;
    tab.current_url = std::move(url);
    tab.active = active;
    tab.window_id = "main";
    tab.is_right_pane = false;
    return tab;
}

// As a window's tab web-view container shows a tab: the command's web view below the
// window's title bar, then shown.
runtime::Result<> show_tab(runtime::App const& app, std::string const& window, std::string const& id, std::string const& url)
{
    TRY_VOID(velk::create_tab_webview(app, velk::TabWebviewPlacement { window, id, url, 0, 40, 600, 400 }));
    return velk::show_webview(app, id);
}

// What the page's field holds, and which document holds it.
struct PageState {
    std::string field;
    double started { 0 };
};

std::optional<PageState> page_state(runtime::Webview const& webview)
{
    auto answer = ask_page(webview, "state",
        "report({ field: document.getElementById('note').value, started: performance.timeOrigin });");
    if (!answer || !answer->payload.contains("field"))
        return std::nullopt;
    return PageState { answer->payload.value("field", ""), answer->payload.value("started", 0.0) };
}

TEST(GtkTabMove, ATabMovedBetweenWindowsKeepsItsPage)
{
    auto& session = Session::get();
    auto& calls = PageCalls::get();
    auto const& app = session.app();
    session.add_https_file(form_path, form_page);
    session.add_page("/window", "<!doctype html><body style='margin:0;background:#345'></body>");
    auto const url = session.https_origin() + form_path;

    velk::WindowModel model;
    model.add_window("main");
    auto manager = std::make_shared<velk::WindowManager>(app, [](std::string_view path) { return path == "/window"; },
        std::move(model));
    manager->set_webview_keeper(velk::tab_webview_keeper(app));
    ASSERT_TRUE(manager->open_tab("main", form_tab("tab_move_other", url, false)));
    ASSERT_TRUE(manager->open_tab("main", form_tab("tab_move_form", url, true)));

    auto const shown = show_tab(app, "main", "tab_move_form", url);
    ASSERT_TRUE(shown) << shown.error();
    auto first = app.get_webview("tab_move_form");
    ASSERT_TRUE(first);
    // The tab script reveals the page once it has rendered.
    ASSERT_TRUE(calls.wait_for("tab_move_form", "show_webview"));
    ASSERT_TRUE(ask_page(*first, "typed", std::string("document.getElementById('note').value = '") + typed + "'; report();"));
    auto const before = page_state(*first);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->field, typed);
    ASSERT_EQ(session.https_requests(form_path), 1u);

    // Torn off: the tab goes on under a new id in a new window, and so does its page.
    auto const detached = manager->detach_tab("main", "tab_move_form");
    ASSERT_TRUE(detached) << detached.error();
    auto layout = manager->get_window_layout(*detached);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->tabs.size(), 1u);
    auto const moved_tab = layout->tabs.front();
    EXPECT_FALSE(app.get_webview("tab_move_form"));
    ASSERT_TRUE(velk::tab_webview_kept(app, moved_tab.id));
    auto const window = app.get_window(*detached);
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.wait_until([&] { return window->is_visible().value_or(false); }));
    auto const placed = show_tab(app, *detached, moved_tab.id, moved_tab.url);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_FALSE(velk::tab_webview_kept(app, moved_tab.id));
    auto torn_off = app.get_webview(moved_tab.id);
    ASSERT_TRUE(torn_off);
    EXPECT_EQ(torn_off->window_label(), *detached);
    auto const after_tear_off = page_state(*torn_off);
    ASSERT_TRUE(after_tear_off);
    EXPECT_EQ(after_tear_off->field, typed);
    EXPECT_EQ(after_tear_off->started, before->started);
    EXPECT_EQ(session.https_requests(form_path), 1u);

    // The page's own calls name the tab's new id, from the web view's new label.
    ASSERT_TRUE(ask_page(*torn_off, "focus", "document.dispatchEvent(new MouseEvent('mousedown')); report();"));
    EXPECT_TRUE(calls.wait_for_args(moved_tab.id, "set_focused_webview", { { "tabId", moved_tab.id } }));
    ASSERT_TRUE(ask_page(*torn_off, "title", "document.title = 'Moved along'; report();"));
    EXPECT_TRUE(calls.wait_for_args(moved_tab.id, "update_tab_title", { { "tabId", moved_tab.id }, { "title", "Moved along" } }));
    EXPECT_EQ(shell(screenshot_command(shot_file("tab-move-detached"))), 0);

    // Dropped back: the tab keeps its id, the detached window closes, the page stays.
    auto const attached = manager->attach_tab(*detached, "main", moved_tab, 0);
    ASSERT_TRUE(attached) << attached.error();
    EXPECT_TRUE(session.wait_window_event(*detached, runtime::WindowEventKind::Destroyed));
    auto const back = show_tab(app, "main", moved_tab.id, moved_tab.url);
    ASSERT_TRUE(back) << back.error();
    auto returned = app.get_webview(moved_tab.id);
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->window_label(), "main");
    auto const after_drop_back = page_state(*returned);
    ASSERT_TRUE(after_drop_back);
    EXPECT_EQ(after_drop_back->field, typed);
    EXPECT_EQ(after_drop_back->started, before->started);
    EXPECT_EQ(session.https_requests(form_path), 1u);
    EXPECT_EQ(shell(screenshot_command(shot_file("tab-move-attached"))), 0);
    ASSERT_TRUE(returned->close());
}

} // namespace
} // namespace gtktest
