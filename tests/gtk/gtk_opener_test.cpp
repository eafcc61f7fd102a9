// Links meant for a new window go to the system's handler, in a real engine.

#include "gtk_session.hpp"

#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace gtktest {
namespace {

TEST(GtkOpener, NewWindowLinksGoToTheSystemHandler)
{
    auto& session = Session::get();
    // The page clicks three links: one for a new window, one it cancels itself, and one
    // that stays in the page (a fragment link, so nothing navigates away).
    session.add_page("/links.html", R"(<!doctype html><body>
        <a id="blank" href="https://example.org/docs" target="_blank">new window</a>
        <a id="cancelled" href="https://example.org/cancelled" target="_blank">cancelled</a>
        <a id="same" href="#here">same page</a>
        <script>
        document.getElementById('cancelled').addEventListener('click', (e) => e.preventDefault());
        for (const id of ['cancelled', 'same', 'blank']) document.getElementById(id).click();
        window.__VELK__.invoke('report', { kind: 'links-clicked' });
        </script></body>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/links.html"));
    ASSERT_TRUE(session.wait_report([](Report const& r) { return r.payload.value("kind", "") == "links-clicked"; }));

    auto& system = dynamic_cast<runtime::RecordingSystem&>(session.app().system());
    auto opened = [&] { return system.opened(); };
    ASSERT_TRUE(session.wait_until([&] {
        auto all = opened();
        return std::find(all.begin(), all.end(), "https://example.org/docs") != all.end();
    }));
    auto all = opened();
    EXPECT_EQ(std::count(all.begin(), all.end(), "https://example.org/cancelled"), 0);
}

} // namespace
} // namespace gtktest
