// The shell's window manager with real windows: a window built by create_window appears
// centred at its size and goes when closed; the settings window is built once, hidden.

#include "gtk_session.hpp"

#include "window_manager/window_manager.hpp"

#include <gtest/gtest.h>

namespace gtktest {
namespace {

std::shared_ptr<velk::WindowManager> window_manager()
{
    auto const& app = Session::get().app();
    if (auto existing = app.state<velk::WindowManager>())
        return existing;
    // The session serves its own pages; this one stands for a page of the interface.
    auto manager = std::make_shared<velk::WindowManager>(app, [](std::string_view path) { return path == "/detached-page.html"; });
    app.manage(manager);
    return manager;
}

TEST(GtkWindowManager, CreatedWindowAppearsAndClosesForReal)
{
    auto& session = Session::get();
    session.add_page("/detached-page.html", "<!doctype html><body style='background:#345'>detached</body>");
    auto manager = window_manager();
    auto created = manager->create_window("detached", velk::WindowOptions { .url = "/detached-page.html", .title = "Losgemaakt", .width = 640, .height = 480 });
    ASSERT_TRUE(created) << created.error();
    auto const label = *created;
    ASSERT_TRUE(label.starts_with("detached_"));

    // The window exists once the label is known; wait for it to be visible at its size.
    ASSERT_TRUE(session.app().get_window(label).has_value());
    auto window = *session.app().get_window(label);
    ASSERT_TRUE(session.wait_until([&] { return window.is_visible().value_or(false); }));
    auto scale = window.scale_factor().value_or(1.0);
    auto size = window.inner_size();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, static_cast<std::uint32_t>(640 * scale));
    EXPECT_EQ(size->height, static_cast<std::uint32_t>(480 * scale));
    EXPECT_TRUE(manager->get_window_layout(label));

    ASSERT_TRUE(manager->close_window(label));
    EXPECT_TRUE(session.wait_window_event(label, runtime::WindowEventKind::Destroyed));
    EXPECT_FALSE(session.app().get_window(label));
    EXPECT_EQ(manager->get_window_layout(label).error(), "Window not found: " + label);
}

TEST(GtkWindowManager, SettingsWindowIsBuiltOnceAndHidden)
{
    auto& session = Session::get();
    auto manager = window_manager();
    ASSERT_TRUE(manager->open_settings_window());
    ASSERT_TRUE(session.wait_until([&] { return session.app().get_window("settings").has_value(); }));
    auto settings = *session.app().get_window("settings");
    EXPECT_FALSE(settings.is_visible().value_or(true));
    auto first = settings.native_handle();
    ASSERT_TRUE(manager->open_settings_window());
    EXPECT_EQ(session.app().get_window("settings")->native_handle(), first);
    ASSERT_TRUE(settings.destroy());
}

} // namespace
} // namespace gtktest
