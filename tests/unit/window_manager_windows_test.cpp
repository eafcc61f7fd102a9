// The window manager's windows: create_window, the settings and updater windows, close,
// layout, show and maximise, driven through the commands as the pages send them.

#include "support/test_app.hpp"
#include "support/window_support.hpp"

#include "commands/invoke_handler.hpp"
#include "lib/window_events.hpp"
#include "window_manager/window_manager.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using runtime::Json;
using testsupport::TestApp;

namespace {

// Runs the window commands against a manager whose table starts with two entries. Commands go in
// through invoke, and results are read back from the driver's windows and from the layout replies,
// so that table and windows can be compared.
class WindowsTest : public ::testing::Test {
protected:
    WindowsTest()
        : m_app([this](runtime::Builder& builder) {
            builder.invoke_handler(velk::invoke_handler);
            // Closing the updater window only sends a request; this handler is what ends the
            // window when the request comes back as an event.
            builder.on_window_event(velk::handle_window_event);
            builder.setup([this](runtime::App const& app) -> runtime::Result<> {
                // "ghost" has an entry but no window.
                m_manager = testsupport::make_window_manager(app, velk::WindowModel({ { "main", {} }, { "ghost", {} } }));
                // The commands and m_manager share this one instance, so a window built by a
                // direct call is the one a later command finds.
                app.manage(m_manager);
                return {};
            });
        })
    {
    }

    // Each call is sent as if from the page of "main", which is therefore the calling window in
    // every test here.
    runtime::Reply invoke(std::string const& command, Json args = Json::object())
    {
        return m_app.driver().invoke("main", command, std::move(args));
    }

    // Windows of create_window are built on a thread of their own; wait until it is done.
    std::optional<runtime::HeadlessWindow> wait_for_window(std::string const& label)
    {
        // Gives up after 1000 tries of 5 ms, about five seconds. The result is a copy of the
        // window's state at that moment; later changes are seen only by asking the driver again.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (auto window = m_app.driver().window(label))
                return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Must stay declared before m_app. Members are built in this order, and the setup hook handed
    // to m_app assigns this pointer; if it were built after the hook had run, it would be reset to
    // null.
    std::shared_ptr<velk::WindowManager> m_manager;
    TestApp m_app;
};

// Options with nothing but a url, so that title, size and full screen are left to their defaults.
Json page(char const* url)
{
    return { { "url", url } };
}

TEST_F(WindowsTest, CreateWindowRepliesALabelAndAnEmptyEntryAtOnce)
{
    auto reply = invoke("create_window", { { "windowType", "detached" }, { "options", page("/window") } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    auto label = reply.value.get<std::string>();
    // The type, an underscore and a random UUID of version 4: the third group starts with 4 and
    // the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(label, std::regex("detached_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << label;

    // The entry is asked for before any wait for the window, so it must be in the table by the
    // time the reply is given.
    auto layout = invoke("get_window_layout", { { "windowId", label } });
    ASSERT_TRUE(layout.ok);
    EXPECT_EQ(runtime::to_json_text(layout.value), R"({"tabs":[],"split_view":false,"right_tabs":[]})");

    auto window = wait_for_window(label);
    ASSERT_TRUE(window);
    auto const& def = window->def;
    EXPECT_EQ(def.url, "/window");
    EXPECT_EQ(def.title, "VELK QV");
    EXPECT_EQ(def.width, 1200);
    EXPECT_EQ(def.height, 800);
    EXPECT_TRUE(def.center);
    EXPECT_TRUE(def.resizable);
    EXPECT_FALSE(def.decorations);
    EXPECT_TRUE(def.visible);
    EXPECT_FALSE(def.fullscreen);
    EXPECT_EQ(def.user_agent, "velk-qv-desktop");

    // The same arguments again must give a new label, not the window that is already open.
    auto second = invoke("create_window", { { "windowType", "detached" }, { "options", page("/window") } });
    EXPECT_NE(second.value, reply.value);
}

TEST_F(WindowsTest, CreateWindowOfTypeMainOpensFullScreenUnlessTold)
{
    struct Case {
        Json args;
        bool fullscreen;
    };
    Case const cases[] {
        { { { "windowType", "main" }, { "options", page("/home") } }, true },
        { { { "windowType", "main" }, { "options", { { "url", "/home" }, { "fullscreen", false }, { "width", 640 } } } }, false },
        { { { "windowType", "detached" }, { "options", { { "url", "/window" }, { "title", "Docs" } } } }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto reply = invoke("create_window", c.args);
        ASSERT_TRUE(reply.ok);
        auto label = reply.value.get<std::string>();
        // rfind with position 0 looks at the start only, so this is a prefix check. The rest is
        // the underscore and the 36 characters of the UUID, 37 in all: a "detached" label has 8 +
        // 37 = 45 characters.
        EXPECT_EQ(label.rfind(c.args["windowType"].get<std::string>() + "_", 0), 0u);
        EXPECT_EQ(label.size(), c.args["windowType"].get<std::string>().size() + 37);
        auto window = wait_for_window(label);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->def.fullscreen, c.fullscreen);
        EXPECT_FALSE(window->def.decorations);
        if (c.fullscreen) {
            // A full-screen window is defined without a width, although its options carry the
            // default of 1200.
            EXPECT_FALSE(window->def.width.has_value());
        }
    }
}

// "ghost" is in the table without a window. Closing it must fail and leave the entry, which the
// layout reply that follows shows. With a real window the entry is gone as soon as the close has
// replied, with no turn of the loop in between.
TEST_F(WindowsTest, CloseWindowLeavesTheTableAloneWhenTheWindowIsMissing)
{
    auto reply = invoke("close_window", { { "windowId", "ghost" } });
    EXPECT_EQ(reply.value, Json("Window not found: ghost"));
    EXPECT_TRUE(invoke("get_window_layout", { { "windowId", "ghost" } }).ok);

    auto label = invoke("create_window", { { "windowType", "detached" }, { "options", page("/window") } }).value.get<std::string>();
    ASSERT_TRUE(wait_for_window(label));
    auto closed = invoke("close_window", { { "windowId", label } });
    EXPECT_TRUE(closed.ok) << closed.value.dump();
    EXPECT_EQ(invoke("get_window_layout", { { "windowId", label } }).value, Json("Window not found: " + label));

    // A label that was not opened in this test gets the same text as one that was closed.
    EXPECT_EQ(invoke("get_window_layout", { { "windowId", "settings" } }).value, Json("Window not found: settings"));
}

TEST_F(WindowsTest, CreateWindowOpensOnlyPagesOfTheApplication)
{
    struct Case {
        Json options;
        bool opens;
    };
    // A page is named by a path with one leading slash; a query and a fragment may follow and do
    // not hinder the match. "//evil.example/window" also starts with a slash, but a browser would
    // take it as another host, so it is refused like the full addresses.
    Case const cases[] {
        { page("/window"), true },
        { page("/settings?tab=general#top"), true },
        { Json(nullptr), false }, // the default "/" is no page
        { page("/"), false },
        { page("https://evil.example/"), false },
        { page("file:///etc/passwd"), false },
        { page("//evil.example/window"), false },
        { page("window"), false },
        { page("/nope"), false },
        { page("javascript:alert(1)"), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.options.dump());
        auto before = m_app.driver().window_labels().size();
        auto reply = invoke("create_window", { { "windowType", "detached" }, { "options", c.options } });
        if (c.opens) {
            ASSERT_TRUE(reply.ok) << reply.value.dump();
            // Counted straight after the reply, without waiting: the window must be there by then.
            EXPECT_EQ(m_app.driver().window_labels().size(), before + 1);
            continue;
        }
        ASSERT_FALSE(reply.ok);
        // Without options the url in the message is the default "/", because the check is made on
        // the options after the defaults are filled in.
        auto url = c.options.is_object() ? c.options["url"].get<std::string>() : std::string("/");
        EXPECT_EQ(reply.value, Json("Failed to create window: url " + runtime::quoted_text(url) + " is not a page of the application"));
        // A refused call must not leave a window behind.
        EXPECT_EQ(m_app.driver().window_labels().size(), before);
    }
}

// The type becomes the first part of the window's label. The rows allow small letters, digits and
// a hyphen. An underscore is refused, so the first one in a label always marks the end of the
// type. The url is a good page in every row, which leaves the type as the only cause of a refusal.
TEST_F(WindowsTest, AWindowTypeIsAPlainName)
{
    struct Case {
        char const* type;
        bool opens;
    } const cases[] {
        { "detached", true },
        { "main", true },
        { "side-2", true },
        { "../x", false },
        { "", false },
        { "detached_x", false },
        { "Detached", false },
        { "a b", false },
        { "x/y", false },
        { "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false }, // 33 letters
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type);
        auto before = m_app.driver().window_labels().size();
        auto reply = invoke("create_window", { { "windowType", c.type }, { "options", page("/window") } });
        if (c.opens) {
            ASSERT_TRUE(reply.ok) << reply.value.dump();
            EXPECT_TRUE(wait_for_window(reply.value.get<std::string>()));
            continue;
        }
        EXPECT_EQ(reply.value, Json("Failed to create window: window type " + runtime::quoted_text(c.type) + " is not a plain name"));
        EXPECT_EQ(m_app.driver().window_labels().size(), before);
    }
}

TEST_F(WindowsTest, TableEntryAndWindowLiveAndGoTogether)
{
    // Created and closed at once, many times: every close finds its window, and nothing of
    // either stays behind.
    std::vector<std::string> labels;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto created = invoke("create_window", { { "windowType", "detached" }, { "options", page("/window") } });
        ASSERT_TRUE(created.ok) << created.value.dump();
        auto label = created.value.get<std::string>();
        // There is no wait between creating and closing, so a close that came too early for its
        // window would fail here.
        auto closed = invoke("close_window", { { "windowId", label } });
        ASSERT_TRUE(closed.ok) << closed.value.dump();
        labels.push_back(label);
    }
    // Lets pending work finish first; an entry or a window that came back late would then show in
    // the loop below, which looks at all fifty labels.
    m_app.driver().wait_idle();
    for (auto const& label : labels) {
        EXPECT_EQ(invoke("get_window_layout", { { "windowId", label } }).value, Json("Window not found: " + label));
        EXPECT_FALSE(m_app.driver().window(label));
    }

    // A window that goes another way (the user closes it) takes its entry along.
    auto label = invoke("create_window", { { "windowType", "detached" }, { "options", page("/window") } }).value.get<std::string>();
    m_app.driver().close_by_user(label);
    // The user's close is handled by the event loop, so the entry can be expected to be gone only
    // after the loop has run.
    m_app.driver().wait_idle();
    EXPECT_EQ(invoke("get_window_layout", { { "windowId", label } }).value, Json("Window not found: " + label));

    // A window that cannot be built leaves no entry and says why.
    m_app.driver().fail("create_window", "no display");
    auto failed = invoke("create_window", { { "windowType", "detached" }, { "options", page("/window") } });
    // Cleared before the checks, so that the set failure does not reach any later call.
    m_app.driver().clear_failures();
    ASSERT_FALSE(failed.ok);
    auto text = failed.value.get<std::string>();
    EXPECT_TRUE(text.starts_with("Failed to create window detached_")) << text;
    EXPECT_TRUE(text.ends_with(": no display")) << text;
    // Cuts the label out of the message: "Failed to create window " has 24 characters and ": no
    // display" has 12. With a label of 45 characters the text has 81, and 81 - 24 - 12 = 45 are
    // taken from position 24.
    auto const never_built = text.substr(24, text.size() - 24 - 12);
    EXPECT_EQ(invoke("get_window_layout", { { "windowId", never_built } }).value, Json("Window not found: " + never_built));
}

// The manager's own calls build the windows hidden, and the commands then show what is there. Both
// ways must therefore use the same fixed label, or a second window would appear.
TEST_F(WindowsTest, SettingsAndUpdaterWindowsAreBuiltOnceAndShown)
{
    struct Case {
        char const* command;
        char const* label;
        char const* url;
        char const* title;
        double width;
        double min_width;
        bool resizable;
        bool always_on_top;
    };
    Case const cases[] {
        { "open_settings_window", "settings", "/settings", "Instellingen", 900, 600, true, false },
        { "open_updater_window", "updater", "/updater", "Update", 450, 400, false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // The pre-creation thread builds the window hidden.
        auto built = c.label == std::string("settings") ? m_manager->open_settings_window() : m_manager->open_updater_window();
        ASSERT_TRUE(built) << built.error();
        auto hidden = m_app.driver().window(c.label);
        ASSERT_TRUE(hidden);
        EXPECT_FALSE(hidden->visible);
        EXPECT_EQ(hidden->def.url, c.url);
        EXPECT_EQ(hidden->def.title, c.title);
        EXPECT_EQ(hidden->def.width, c.width);
        EXPECT_EQ(hidden->def.min_width, c.min_width);
        EXPECT_EQ(hidden->def.resizable, c.resizable);
        EXPECT_EQ(hidden->def.always_on_top, c.always_on_top);
        EXPECT_FALSE(hidden->def.decorations);
        EXPECT_TRUE(hidden->def.center);

        // The first call shows the hidden window and the second finds it already shown. Both must
        // succeed, and the count of labels below proves that neither built another.
        for (int call = 0; call < 2; ++call) {
            auto reply = invoke(c.command);
            EXPECT_TRUE(reply.ok) << reply.value.dump();
        }
        // Asked for anew, because hidden is a copy from before the commands and would still say
        // that the window is not visible.
        auto shown = m_app.driver().window(c.label);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->visible);
        EXPECT_TRUE(shown->focused);
        auto labels = m_app.driver().window_labels();
        EXPECT_EQ(std::count(labels.begin(), labels.end(), c.label), 1);
    }
}

TEST_F(WindowsTest, CloseUpdaterWindowWithoutOneRepliesNull)
{
    // A missing updater window gives a null value, where close_window answers with a "Window not
    // found" text.
    EXPECT_EQ(invoke("close_updater_window").value, Json(nullptr));
    ASSERT_TRUE(invoke("open_updater_window").ok);
    EXPECT_TRUE(invoke("close_updater_window").ok);
    // The close request comes back as a window event, which ends the window.
    m_app.driver().wait_idle();
    EXPECT_FALSE(m_app.driver().window("updater"));
}

TEST_F(WindowsTest, SettingsWindowThatCannotBeBuiltIsReported)
{
    m_app.driver().fail("create_window", "no display");
    auto reply = invoke("open_settings_window");
    EXPECT_EQ(reply.value, Json("Failed to create settings window: no display"));
    m_app.driver().clear_failures();
    // The failed attempt must leave nothing behind that blocks the next one: once windows can be
    // built again, the same command works.
    EXPECT_TRUE(invoke("open_settings_window").ok);
}

// Neither command is given a label; they act on the window whose page sent them, which is "main"
// here.
TEST_F(WindowsTest, ShowWindowAndToggleMaximizeActOnTheCallingWindow)
{
    EXPECT_TRUE(invoke("show_window").ok);
    auto main = m_app.driver().window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->visible);

    EXPECT_TRUE(invoke("toggle_maximize").ok);
    EXPECT_TRUE(m_app.driver().window("main")->maximized);
    // A second toggle must undo the first, so the command has to go by the window's present state.
    EXPECT_TRUE(invoke("toggle_maximize").ok);
    EXPECT_FALSE(m_app.driver().window("main")->maximized);

    // A failed show does not ask for the focus.
    m_app.driver().fail("show_window", "refused");
    // The show that succeeded earlier may have logged a focus request of its own. Remembering the
    // length of the log first limits the search to what the failed call added: with 5 requests
    // before, it starts at the sixth.
    auto before = m_app.driver().window("main")->requests.size();
    EXPECT_EQ(invoke("show_window").value, Json("Failed to show window: refused"));
    auto requests = m_app.driver().window("main")->requests;
    EXPECT_EQ(std::count(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(), "set_focus"), 0);
}

} // namespace
