// Native windows: raw keys reach the device-event hook before the page, the focused window
// is the foreground window, and closing goes through the close request.

#include "gtk_session.hpp"

#include "manifest/default_icon.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace gtktest {
namespace {

// The keys go to whatever window has the focus, so nothing is sent until the window itself says it
// is focused. The expected codes name physical keys, not symbols: "ctrl" has to arrive as
// ControlLeft and "t" as KeyT, each with a press and a release.
TEST(GtkWindow, KeyPressedInTheWindowReachesTheDeviceEventHook)
{
    auto& session = Session::get();
    auto window = session.app().get_window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->set_focus());
    ASSERT_TRUE(session.wait_until([&] { return window->is_focused().value_or(false); }));

    ASSERT_EQ(shell(input_tool() + " key --clearmodifiers ctrl+t"), 0);

    using runtime::KeyState;
    // The code is captured by value, so the returned predicate stays valid after this call has
    // ended.
    auto is = [](std::string code, KeyState state) {
        return [code, state](runtime::DeviceEvent const& e) { return e.key_code == code && e.state == state; };
    };
    EXPECT_TRUE(session.wait_device_event(is("ControlLeft", KeyState::Pressed)));
    EXPECT_TRUE(session.wait_device_event(is("KeyT", KeyState::Pressed)));
    EXPECT_TRUE(session.wait_device_event(is("KeyT", KeyState::Released)));
    EXPECT_TRUE(session.wait_device_event(is("ControlLeft", KeyState::Released)));
}

// F8 serves as a fence. F7 is pressed and its first report awaited, then F8 is pressed, and only
// when the page has seen F8 go up is the number of F7 reports final. Counting right after the
// first report would miss a second one still on its way.
TEST(GtkWindow, AKeyThePageLeavesUnhandledIsReportedOnce)
{
    auto& session = Session::get();
    // The page handles no key; it says when it is there, and when it has seen F8 go up, which
    // tells the test that the engine has answered for every key before it.
    session.add_page("/no-keys.html", "<!doctype html><body>no key handled<script>"
                                      "const report = (kind) => window.__VELK__.invoke('report', { kind });"
                                      "addEventListener('keyup', (e) => { if (e.code === 'F8') report('f8-seen'); });"
                                      "report('no-keys-ready');</script></body>");
    // Counts over the whole session, which the tests share, so callers compare with an earlier
    // count and not with zero. The is_object test has to come first, because value() throws on
    // JSON that is not an object.
    auto reported = [&](std::string const& kind) {
        auto const reports = session.reports();
        return std::count_if(reports.begin(), reports.end(), [&](Report const& report) {
            return report.payload.is_object() && report.payload.value("kind", "") == kind;
        });
    };
    auto window = session.app().get_window("main");
    ASSERT_TRUE(window);
    // Taken before navigate, or a page that loads quickly would already be in the baseline and the
    // wait below would never end well.
    auto ready_before = reported("no-keys-ready");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/no-keys.html"));
    ASSERT_TRUE(session.wait_until([&] { return reported("no-keys-ready") > ready_before; }));
    ASSERT_TRUE(window->set_focus());
    ASSERT_TRUE(session.wait_until([&] { return window->is_focused().value_or(false); }));

    auto is_press = [](char const* code) {
        // Only the pointer is captured, which holds because the callers pass string literals.
        return [code](runtime::DeviceEvent const& e) { return e.key_code == code && e.state == runtime::KeyState::Pressed; };
    };
    auto f8_seen = [&] { return reported("f8-seen"); };
    // Both baselines are read before the first key is sent, since other tests in this session may
    // have pressed the same keys.
    auto before = session.count_device_events(is_press("F7"));
    auto seen_before = f8_seen();
    ASSERT_EQ(shell(input_tool() + " key F7"), 0);
    ASSERT_TRUE(session.wait_until([&] { return session.count_device_events(is_press("F7")) > before; }));
    // WebKit hands unhandled keys back to the window once the page has had them: a second
    // report of F7 would come from that, before the page sees the key after it.
    ASSERT_EQ(shell(input_tool() + " key F8"), 0);
    ASSERT_TRUE(session.wait_until([&] { return f8_seen() > seen_before; })) << "the page did not see F8";
    // With no F7 before the test, before is 0: one report gives 1 and passes, while a second
    // report from the window would give 2 and fail.
    EXPECT_EQ(session.count_device_events(is_press("F7")), before + 1);
}

// All keys go out in one command, one after the other, and then the release of each is looked for
// by its code.
TEST(GtkWindow, KeysAreNamedByTheirDomCode)
{
    struct Case {
        char const* keysym; // as xdotool names it
        char const* code;
    };
    // The pairs cover the places where a symbol and a key part ways: the digit row against the
    // keypad ("0" is Digit0, "KP_0" is Numpad0), left against right modifiers, and names that
    // simply differ, such as Return and Enter.
    constexpr Case cases[] = {
        { "Tab", "Tab" }, { "equal", "Equal" }, { "minus", "Minus" }, { "0", "Digit0" }, { "w", "KeyW" },
        { "KP_Add", "NumpadAdd" }, { "KP_Subtract", "NumpadSubtract" }, { "KP_0", "Numpad0" },
        { "Control_R", "ControlRight" }, { "Shift_L", "ShiftLeft" }, { "Shift_R", "ShiftRight" },
        { "Alt_L", "AltLeft" }, { "Super_L", "MetaLeft" }, { "Escape", "Escape" }, { "Return", "Enter" },
        { "BackSpace", "Backspace" }, { "space", "Space" }, { "Left", "ArrowLeft" }, { "Down", "ArrowDown" },
        { "F1", "F1" }, { "F12", "F12" },
    };
    auto& session = Session::get();
    auto window = session.app().get_window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->set_focus());
    ASSERT_TRUE(session.wait_until([&] { return window->is_focused().value_or(false); }));
    // Builds a single line such as "key --clearmodifiers Tab equal minus", so the tool is started
    // once and not once per key.
    std::string command = input_tool() + " key --clearmodifiers";
    for (auto const& c : cases)
        command += std::string(" ") + c.keysym;
    ASSERT_EQ(shell(command), 0);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.keysym);
        std::string code = c.code;
        EXPECT_TRUE(session.wait_device_event([&](runtime::DeviceEvent const& e) {
            return e.key_code == code && e.state == runtime::KeyState::Released;
        }));
    }
}

// The focus goes to the second window, to main and back again, so an answer that merely followed
// creation order or stuck to one window would fail in one of the rounds.
TEST(GtkWindow, TheForegroundWindowIsTheProgramWindowWithTheKeyboardFocus)
{
    auto& session = Session::get();
    runtime::WindowDef def;
    def.label = "second";
    def.url = "/index.html";
    def.title = "Second";
    def.width = 300;
    def.height = 200;
    ASSERT_TRUE(session.app().create_window(def));
    auto main = session.app().get_window("main");
    auto second = session.app().get_window("second");
    // Both lookups have to hold a window before they are dereferenced here and in the loop.
    ASSERT_TRUE(main && second);
    auto main_handle = main->native_handle();
    auto second_handle = second->native_handle();
    ASSERT_TRUE(main_handle && second_handle);
    EXPECT_NE(*main_handle, 0u);
    EXPECT_NE(*main_handle, *second_handle);
    // Asks for the handle again and compares whole results, so an error on the second call fails
    // too.
    EXPECT_EQ(main->native_handle(), main_handle) << "a handle stays the same";

    // Whichever of the two has the focus, as the keys would find it.
    for (auto* focused : { &*second, &*main, &*second }) {
        SCOPED_TRACE(focused->label());
        ASSERT_TRUE(focused->set_focus());
        ASSERT_TRUE(session.wait_until([&] { return focused->is_focused().value_or(false); }));
        // The foreground window is polled on its own, as it may follow a moment after the window
        // reports its focus.
        EXPECT_TRUE(session.wait_until([&] { return session.app().foreground_window() == focused->native_handle(); }));
    }
    // The session outlives this test, so the extra window is removed and its end awaited before
    // the next test starts.
    ASSERT_TRUE(second->destroy());
    EXPECT_TRUE(session.wait_window_event("second", runtime::WindowEventKind::Destroyed));
}

TEST(GtkWindow, DialogsFollowTheDesktopsLanguageWhileNumbersKeepTheirCForm)
{
    Session::get(); // the backend has started GTK
    // A null locale only asks for the current setting. The answers are copied into strings at
    // once, because a later setlocale call may overwrite the storage behind the returned pointer.
    std::string const messages = std::setlocale(LC_MESSAGES, nullptr);
    std::string const numeric = std::setlocale(LC_NUMERIC, nullptr);
    // What the environment names for the messages, asked of the C library the same way.
    std::string const wanted = std::setlocale(LC_MESSAGES, "");
    // Asking for the environment's locale also switched the process to it, so the earlier setting
    // is put back before anything is checked.
    std::setlocale(LC_MESSAGES, messages.c_str());
    EXPECT_EQ(messages, wanted);
    EXPECT_EQ(numeric, "C");
    char printed[16];
    // printf takes its decimal sign from LC_NUMERIC: under a locale with a decimal comma this
    // would print "1,5".
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    EXPECT_STREQ(printed, "1.5");
    EXPECT_EQ(runtime::Json::parse("0.5").get<double>(), 0.5);
}

TEST(GtkWindow, WindowsCarryTheProgramsIdentifierAsTheirClass)
{
    // The Wayland app id, or both parts of X11's WM_CLASS: what docks match with the
    // desktop entry's name or StartupWMClass.
    auto& session = Session::get();
    auto window = session.app().get_window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->show());
    // The anchors and escaped dots make the whole identifier match and nothing longer. The process
    // id keeps out windows of another program that carries the same class.
    auto const of_class = fmt::format("{} search --onlyvisible --pid {} --class '^nl\\.velk\\.qv\\.gtktest$' >/dev/null",
        input_tool(), ::getpid());
    // The search ends with a non-zero status while no window matches, so it is repeated until the
    // window has appeared.
    EXPECT_TRUE(session.wait_until([&] { return shell(of_class) == 0; })) << of_class;
    // The instance name exists only on X11. It needs no polling, because the search above has
    // already found the window.
    if (!on_wayland()) {
        auto const of_instance = fmt::format("xdotool search --onlyvisible --pid {} --classname '^nl\\.velk\\.qv\\.gtktest$' >/dev/null",
            ::getpid());
        EXPECT_EQ(shell(of_instance), 0) << of_instance;
    }
}

TEST(GtkWindow, WindowIsBuiltFromItsDefinition)
{
    auto& session = Session::get();
    runtime::WindowDef def;
    def.label = "sized";
    def.url = "/index.html";
    def.title = "Sized";
    def.width = 640;
    def.height = 420;
    // The window starts hidden, so the checks below can tell that creating it does not show it and
    // that show() does.
    def.visible = false;
    def.decorations = false;
    auto window = session.app().create_window(def);
    ASSERT_TRUE(window) << window.error();
    // Comparing with a whole Result makes an error fail the test just as a wrong value would.
    EXPECT_EQ(window->is_visible(), runtime::Result<bool>(false));
    auto size = window->inner_size();
    ASSERT_TRUE(size);
    // The numbers can be compared as they are because the scale factor, checked below, is 1.0; at
    // 2.0 a width of 640 would cover 1280 pixels.
    EXPECT_EQ(size->width, 640u);
    EXPECT_EQ(size->height, 420u);
    ASSERT_TRUE(window->show());
    EXPECT_EQ(window->is_visible(), runtime::Result<bool>(true));
    EXPECT_EQ(window->scale_factor(), runtime::Result<double>(1.0));
    ASSERT_TRUE(window->destroy());
    EXPECT_TRUE(session.wait_window_event("sized", runtime::WindowEventKind::Destroyed));
}

// The cases are a plain position, one that needs rounding (40.4 becomes 40 and 60.6 becomes 61),
// and one beyond the top left corner, which is pulled back to 0,0.
TEST(GtkWindow, AWindowOpensAtItsPositionKeptOnTheScreen)
{
    struct Case {
        char const* label;
        runtime::LogicalPosition asked;
        runtime::PhysicalPosition expected;
    };
    // No window manager here: only the backend places the window.
    Case const cases[] {
        { "placed", { 120, 90 }, { 120, 90 } },
        { "placed-fraction", { 40.4, 60.6 }, { 40, 61 } },
        { "placed-off-top-left", { -500, -30 }, { 0, 0 } },
    };
    auto& session = Session::get();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        runtime::WindowDef def;
        def.label = c.label;
        def.url = "/index.html";
        def.width = 400;
        def.height = 300;
        def.decorations = false;
        def.center = true; // the position wins
        def.position = c.asked;
        auto window = session.app().create_window(def);
        ASSERT_TRUE(window) << window.error();
        ASSERT_TRUE(window->show());
        EXPECT_TRUE(session.wait_until([&] { return window->is_visible().value_or(false); }));
        if (on_wayland()) {
            // A Wayland client cannot place its windows: the compositor does, and asking
            // is no failure.
            ASSERT_TRUE(window->destroy());
            EXPECT_TRUE(session.wait_window_event(c.label, runtime::WindowEventKind::Destroyed));
            continue;
        }
        // A failed query gives -1,-1. No expected position is negative, so a failure can't pass
        // for a match and the wait goes on.
        auto at = [&] { return window->inner_position().value_or(runtime::PhysicalPosition { -1, -1 }); };
        EXPECT_TRUE(session.wait_until([&] { return at().x == c.expected.x && at().y == c.expected.y; }))
            << at().x << "," << at().y;
        // Each case removes its own window and waits for its end, so one case leaves nothing on
        // the screen for the next.
        ASSERT_TRUE(window->destroy());
        EXPECT_TRUE(session.wait_window_event(c.label, runtime::WindowEventKind::Destroyed));
    }
}

// What xprop says of the window's icon as the desktop reads it (_NET_WM_ICON): its width,
// its height, then one ARGB value a pixel, row by row.
std::string desktop_icon_text(std::uint64_t handle)
{
    // Error output is merged into the text, so when xprop fails its message turns up in the test's
    // failure text.
    auto command = fmt::format("xprop -id {} -notype -f _NET_WM_ICON 32c _NET_WM_ICON 2>&1", handle);
    auto* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return fmt::format("xprop did not start: {}", std::strerror(errno));
    std::string text;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, count);
    // The number is the raw wait status and not the exit code: an exit with 1 shows as 256.
    if (auto status = pclose(pipe); status != 0)
        text += fmt::format(" (xprop ended with {})", status);
    return text;
}

// The numbers of that text; none when it holds no icon.
std::vector<std::uint64_t> icon_values(std::string const& text)
{
    std::vector<std::uint64_t> values;
    // An icon reads like "_NET_WM_ICON = 32, 32, ..."; a window without one gives a text with no
    // equals sign, and so no values.
    auto equals = text.find('=');
    if (equals == std::string::npos)
        return values;
    std::istringstream numbers(text.substr(equals + 1));
    for (std::string number; std::getline(numbers, number, ',');) {
        try {
            // stoull skips the blank after each comma, so " 32" reads as 32.
            values.push_back(std::stoull(number));
        } catch (std::exception const&) {
            // One part that is no number discards everything read so far, so callers never compare
            // half an icon.
            return {};
        }
    }
    return values;
}

TEST(GtkWindow, EveryWindowShowsTheProgramsIcon)
{
    if (on_wayland())
        GTEST_SKIP() << "a Wayland window carries no icon: the compositor shows its desktop entry's";
    auto& session = Session::get();
    runtime::WindowDef def;
    def.label = "iconic";
    def.url = "/index.html";
    def.width = 300;
    def.height = 200;
    def.decorations = false;
    ASSERT_TRUE(session.app().create_window(def));

    auto const& pixels = velk::default_window_icon();
    std::vector<std::uint64_t> expected { 32, 32 };
    // The pixels are stored as red, green, blue and alpha bytes, while the desktop wants alpha on
    // top: 11 22 33 FF in hex becomes FF112233. Widening to 64 bits before the shift keeps an
    // alpha of 80 hex or more from running into the sign bit of an int.
    for (std::size_t at = 0; at < pixels.size(); at += 4)
        expected.push_back(std::uint64_t { pixels[at + 3] } << 24 | std::uint64_t { pixels[at] } << 16
            | std::uint64_t { pixels[at + 1] } << 8 | pixels[at + 2]);
    // Checks a window the session already had as well as one created just now.
    for (auto const* label : { "main", "iconic" }) {
        SCOPED_TRACE(label);
        auto window = session.app().get_window(label);
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->show());
        auto handle = window->native_handle();
        ASSERT_TRUE(handle) << handle.error();
        // The icon reaches the X server when the window is realised.
        std::string text;
        // The text is assigned inside the condition, so the last answer remains for the failure
        // message and for the full comparison below. Two values mean that at least the width and
        // height have arrived.
        EXPECT_TRUE(session.wait_until([&] { return icon_values(text = desktop_icon_text(*handle)).size() >= 2; }))
            << text;
        EXPECT_EQ(icon_values(text), expected);
    }
    ASSERT_TRUE(session.app().get_window("iconic")->destroy());
    EXPECT_TRUE(session.wait_window_event("iconic", runtime::WindowEventKind::Destroyed));
}

TEST(GtkWindow, CloseIsAskedFirstAndThenTheWindowIsDestroyed)
{
    auto& session = Session::get();
    runtime::WindowDef def;
    def.label = "closing";
    def.url = "/index.html";
    def.width = 300;
    def.height = 200;
    ASSERT_TRUE(session.app().create_window(def));

    // close() goes through the request, unlike the destroy() the other tests use for tidying up.
    // Nothing here refuses the request, so the destruction has to follow.
    ASSERT_TRUE(session.app().get_window("closing")->close());

    EXPECT_TRUE(session.wait_window_event("closing", runtime::WindowEventKind::CloseRequested));
    EXPECT_TRUE(session.wait_window_event("closing", runtime::WindowEventKind::Destroyed));
    // Once the window is gone its label must no longer find anything.
    EXPECT_TRUE(session.wait_until([&] { return !session.app().get_window("closing"); }));
}

} // namespace
} // namespace gtktest
