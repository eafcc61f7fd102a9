// The tab script's navigation guard in a real engine: where each link and window.open goes.

#include "tab_pages.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace gtktest {
namespace {

// Checks what the tab script does with clicks, window.open calls and download links, using pages
// from the local HTTPS server. Each test opens a tab under an id of its own, waits for its
// show_webview call and then runs scripts in it through ask_page. The outcome is read from two
// records: PageCalls holds the commands a tab sent, by tab id, and Navigations the addresses it
// tried to load. Commands and navigations may arrive after a script's answer, so the tests wait
// for what they expect and pause before they count.
constexpr char matrix_page[] = R"(<!doctype html><html><head><title>Links</title>
<style>body {{ margin: 0; font: 16px sans-serif; background: #eef3f8 }} a {{ display: block; margin: 6px 16px }}</style></head><body>
<a id='same' href='/tab/next.html'>same origin</a>
<a id='allowed' href='https://app.velk.example/stay'>allowed domain</a>
<a id='subdomain' href='https://deep.app.velk.example/stay'>subdomain</a>
<a id='blank' href='https://app.velk.example/blank' target='_blank'>_blank</a>
<a id='new' href='https://app.velk.example/new' target='_new'>_new</a>
<a id='blank_same' href='/tab/other.html' target='_blank'>_blank on the page's origin</a>
<a id='ctrl' href='https://app.velk.example/ctrl'>ctrl</a>
<a id='meta' href='https://app.velk.example/meta'>meta</a>
<a id='ctrl_outside' href='https://outside.example/ctrl'>ctrl outside</a>
<a id='lookalike' href='https://evilvelk.example/'>look-alike host</a>
<a id='plain_http' href='http://app.velk.example/plain'>http to an allowed domain</a>
<a id='outside' href='https://outside.example/'>outside</a>
<a id='button' href='https://outside.example/button'><button id='inner'>button inside a link</button></a>
<a id='real_blank' href='https://app.velk.example/real-blank' target='_blank'>real click on _blank</a>
<a id='real_ctrl' href='https://app.velk.example/real-ctrl'>real ctrl-click</a>
</body></html>)";

// Each outcome shows in a different place: NewTab as the command emit_open_new_tab, External as
// emit_open_external_url, and Stays as an address among the tab's navigations.
enum class Goes { NewTab, External, Stays };

// A null script means that the case is a click, taken from the list of scripts at the same index.
struct LinkCase {
    char const* name;
    char const* script; // run in the page
    std::string url;    // where the guard sends it
    Goes goes;
};

// Builds the script for a click on the element `id`. The event bubbles, so listeners further up
// the page hear it, and is cancelable, so preventDefault works on it. click("ctrl", true) yields
// ctrlKey: true, metaKey: false. Events made this way are not trusted ones, hence the real clicks
// later in the test.
std::string click(char const* id, bool ctrl = false, bool meta = false)
{
    return fmt::format("document.getElementById('{}').dispatchEvent(new MouseEvent('click', {{ bubbles: true, cancelable: true,"
                       " ctrlKey: {}, metaKey: {} }}));",
        id, ctrl, meta);
}

// Goes through the table with scripted events, then a button inside a link, then real input, and
// at the end compares the total number of commands with what the cases should have caused.
TEST(GtkTabGuard, LinksAndWindowOpenGoWhereTheRuleSends)
{
    auto& session = Session::get();
    auto& calls = PageCalls::get();
    auto const origin = session.https_origin();
    // Formatting without arguments turns the doubled braces of the style block into single ones;
    // served as they stand, they would not be valid CSS.
    session.add_https_file("/tab/matrix.html", fmt::format(matrix_page));
    auto navigations = std::make_shared<Navigations>();
    // Every navigation but the first load is cancelled, so the page stays for the next case.
    auto tab = open_tab({ .id = "tab_guard", .url = origin + "/tab/matrix.html", .position = { 0, 40 }, .size = { 900, 640 },
                            .visible = true, .allowed_prefixes = { origin + "/tab/matrix.html" } },
        navigations);
    ASSERT_TRUE(tab) << tab.error();
    ASSERT_TRUE(calls.wait_for("tab_guard", "show_webview"));

    // The destination outranks the way of opening: a ctrl-click to an outside host is External,
    // not NewTab. The host evilvelk.example ends in "velk.example" but has no dot before it, so a
    // plain comparison of endings would wrongly let it in. An allowed host over http counts as
    // outside.
    LinkCase const cases[] = {
        { "same origin", nullptr, origin + "/tab/next.html", Goes::Stays },
        { "allowed domain", nullptr, "https://app.velk.example/stay", Goes::Stays },
        { "subdomain", nullptr, "https://deep.app.velk.example/stay", Goes::Stays },
        { "_blank", nullptr, "https://app.velk.example/blank", Goes::NewTab },
        { "_new", nullptr, "https://app.velk.example/new", Goes::NewTab },
        { "_blank on the page's origin", nullptr, origin + "/tab/other.html", Goes::NewTab },
        { "ctrl-click", nullptr, "https://app.velk.example/ctrl", Goes::NewTab },
        { "meta-click", nullptr, "https://app.velk.example/meta", Goes::NewTab },
        { "ctrl-click outside", nullptr, "https://outside.example/ctrl", Goes::External },
        { "look-alike host", nullptr, "https://evilvelk.example/", Goes::External },
        { "http to an allowed domain", nullptr, "http://app.velk.example/plain", Goes::External },
        { "outside", nullptr, "https://outside.example/", Goes::External },
        { "window.open without target", "report({ same: window.open('https://app.velk.example/opened') === window });",
            "https://app.velk.example/opened", Goes::Stays },
        { "window.open popup", R"(const w = window.open('https://app.velk.example/popup', 'popup');
            w.close(); report({ same: w === window, closed: w.closed });)", "https://app.velk.example/popup", Goes::NewTab },
        { "window.open _blank relative", "window.open('/tab/opened.html', '_blank'); report();", origin + "/tab/opened.html", Goes::NewTab },
        { "window.open outside", "window.open('https://outside.example/opened', '_self'); report();", "https://outside.example/opened",
            Goes::External },
    };
    // Goes by position with the first twelve cases, the ones without a script. The four
    // window.open cases bring their own and must stay behind them, or scripts[i] would pick the
    // wrong click or read past the end.
    std::string const scripts[] = { click("same"), click("allowed"), click("subdomain"), click("blank"), click("new"),
        click("blank_same"), click("ctrl", true), click("meta", false, true), click("ctrl_outside", true), click("lookalike"),
        click("plain_http"), click("outside") };

    std::size_t new_tabs = 0;
    std::size_t externals = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.name);
        // A click's script gets a report() at its end so that ask_page has an answer; the
        // window.open cases report themselves, some with results.
        auto script = c.script ? std::string(c.script) : scripts[i] + " report();";
        auto answered = ask_page(*tab, "case", script);
        ASSERT_TRUE(answered);
        EXPECT_FALSE(answered->payload.contains("error")) << answered->payload.dump();
        if (c.goes == Goes::NewTab) {
            EXPECT_TRUE(calls.wait_for_args("tab_guard", "emit_open_new_tab", { { "url", c.url } }));
            ++new_tabs;
        } else if (c.goes == Goes::External) {
            EXPECT_TRUE(calls.wait_for_args("tab_guard", "emit_open_external_url", { { "url", c.url } }));
            ++externals;
        } else {
            // An address that stays is still recorded before it is cancelled, and that record is
            // the proof that the guard let it through.
            EXPECT_TRUE(session.wait_until([&] { return navigations->contains(c.url); }));
        }
        // Only two cases report this: window.open without a target returns the page's own window,
        // while the popup call returns another object.
        if (answered->payload.contains("same")) {
            EXPECT_EQ(answered->payload.value("same", false), c.goes == Goes::Stays);
        }
        // The object returned for a popup must behave like a window to the page: after close() it
        // says it is closed.
        if (answered->payload.contains("closed")) {
            EXPECT_EQ(answered->payload.value("closed", false), true);
        }
    }

    // A button inside a link is the page's: the guard sends it nowhere.
    ASSERT_TRUE(ask_page(*tab, "button", click("inner") + " setTimeout(() => report(), 300);"));
    // A call that must not come cannot be waited for, so the script above answers only after 300
    // ms. The engine may still follow the link by itself, which is why the last check admits this
    // address among the navigations.
    for (auto const& call : calls.of("tab_guard", "emit_open_external_url"))
        EXPECT_NE(call.args.value("url", ""), "https://outside.example/button");

    // Trusted clicks, as the user makes them.
    auto window = session.app().get_window("main");
    // Key presses go to the window that has the focus, and the ctrl-click needs its key to reach
    // the page.
    ASSERT_TRUE(window->set_focus());
    auto at = window->inner_position();
    ASSERT_TRUE(at);
    for (auto const& [id, keys, url] : { std::tuple { "real_blank", "", "https://app.velk.example/real-blank" },
             std::tuple { "real_ctrl", "keydown ctrl ", "https://app.velk.example/real-ctrl" } }) {
        SCOPED_TRACE(id);
        // Takes a point 20 pixels in from the link's left edge and halfway down its height, in the
        // page's coordinates.
        auto box = ask_page(*tab, "box", fmt::format("const r = document.getElementById('{}').getBoundingClientRect();"
                                                     " report({{ x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2) }});",
                                             id));
        ASSERT_TRUE(box);
        auto x = at->x + box->payload.value("x", 0);
        // The tab starts 40 below the top of the window's content. With the content at (100, 50)
        // and a point (36, 300) in the page, the click goes to (136, 390).
        auto y = at->y + 40 + box->payload.value("y", 0);
        // One command line moves, presses, clicks and releases, so ctrl is not left held down for
        // later input. The release is sent for the plain click too.
        ASSERT_EQ(shell(fmt::format("{} mousemove {} {} {}click 1 keyup ctrl", input_tool(), x, y, keys)), 0);
        EXPECT_TRUE(calls.wait_for_args("tab_guard", "emit_open_new_tab", { { "url", url } }));
        ++new_tabs;
    }

    // Leaves time for late commands, as the counts below are exact: seven cases and two real
    // clicks make nine new tabs, and five cases go outside. A click announced twice would pass the
    // waits above but not these counts.
    ASSERT_TRUE(ask_page(*tab, "settled", "setTimeout(() => report(), 300);"));
    EXPECT_EQ(calls.count("tab_guard", "emit_open_new_tab"), new_tabs);
    EXPECT_EQ(calls.count("tab_guard", "emit_open_external_url"), externals);
    // Nothing that the guard took reached the web view as a navigation.
    for (auto const& url : navigations->all())
        EXPECT_TRUE(url.ends_with("/tab/matrix.html") || url.ends_with("/tab/next.html") || url.ends_with("/stay")
            || url == "https://app.velk.example/opened" || url == "https://outside.example/button")
            << url;
    ASSERT_TRUE(tab->close());
}

// The expected order of commands is init_chunked_download with the name, append_download_chunk for
// the bytes, then finalize_chunked_download with the total. A download that fails before it starts
// sends emit_download_failed instead.
TEST(GtkTabGuard, DownloadLinksAreFetchedInThePageAndStreamedToTheProgram)
{
    auto& session = Session::get();
    auto& calls = PageCalls::get();
    auto const origin = session.https_origin();
    std::string body(200000, '\0');
    // The pattern repeats every 251 bytes, which does not line up with chunk sizes that are powers
    // of two, so a lost, repeated or swapped chunk changes the result. It also holds zeros and
    // values above 127, which would suffer if the bytes were handled as text.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
    // Two names are offered on purpose: the encoded filename* must win over the plain filename.
    session.add_https_file("/tab/files/cv.bin", body,
        { { "headers", { { "Content-Disposition", "attachment; filename=\"plain.pdf\"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf" } } } });
    // In ISO-8859-1, %E9 alone is the letter é; read as UTF-8 it would be an incomplete sequence.
    session.add_https_file("/tab/files/latin.bin", "latin",
        { { "headers", { { "Content-Disposition", "attachment; filename*=ISO-8859-1''caf%E9.pdf" } } } });
    // The server is given no file for the link "missing", so that request ends in a 404.
    session.add_https_file("/tab/downloads.html", R"(<!doctype html><body>
        <a id='file' href='/tab/files/cv.bin' download>cv</a> <a id='missing' href='/tab/files/none.pdf' download>missing</a>
        <a id='latin' href='/tab/files/latin.bin' download>latin</a></body>)");
    auto navigations = std::make_shared<Navigations>();
    auto tab = open_tab({ .id = "tab_download", .url = origin + "/tab/downloads.html", .allowed_prefixes = { origin + "/tab/downloads.html" } },
        navigations);
    ASSERT_TRUE(tab) << tab.error();
    ASSERT_TRUE(calls.wait_for("tab_download", "show_webview"));

    ASSERT_TRUE(ask_page(*tab, "clicked", click("file") + " report();"));
    // Finalize is the last command of a download, so once it is there the start and the chunks can
    // be read from the record without further waiting.
    ASSERT_TRUE(calls.wait_for("tab_download", "finalize_chunked_download"));
    auto started = calls.of("tab_download", "init_chunked_download");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].args, (runtime::Json { { "filename", "r\u00e9sum\u00e9.pdf" } }));
    std::string received;
    // The chunks are joined in the order they were recorded; the comparison with the served body
    // therefore checks their order as well as their content.
    for (auto const& chunk : calls.of("tab_download", "append_download_chunk")) {
        EXPECT_EQ(chunk.args.value("downloadId", ""), "download-1");
        // The bytes arrive as the call's byte body, never as an array of numbers.
        ASSERT_TRUE(chunk.args["chunk"].is_binary()) << chunk.args["chunk"].type_name();
        for (auto byte : chunk.args["chunk"].get_binary())
            received.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(received, body);
    auto finished = calls.of("tab_download", "finalize_chunked_download");
    // The whole argument object is compared, so an extra or missing field fails too. The total is
    // 200000, the size of the body.
    EXPECT_EQ(finished[0].args, (runtime::Json { { "downloadId", "download-1" }, { "filename", "r\u00e9sum\u00e9.pdf" }, { "totalBytes", body.size() } }));

    ASSERT_TRUE(ask_page(*tab, "clicked", click("missing") + " report();"));
    // The address is reported in full although the link holds only a path.
    EXPECT_TRUE(calls.wait_for_args("tab_download", "emit_download_failed",
        { { "url", origin + "/tab/files/none.pdf" }, { "error", "Download failed: 404 Not Found" } }));
    // The count is still the one from the first file: an error status must be noticed before a
    // download is begun.
    EXPECT_EQ(calls.count("tab_download", "init_chunked_download"), 1u);

    // A name in Latin-1 comes out as the engine's own downloads name it.
    ASSERT_TRUE(ask_page(*tab, "clicked", click("latin") + " report();"));
    EXPECT_TRUE(calls.wait_for_args("tab_download", "init_chunked_download", { { "filename", "caf\u00e9.pdf" } }));
    // No link became a navigation of the tab.
    EXPECT_EQ(navigations->all(), std::vector<std::string> { origin + "/tab/downloads.html" });
    ASSERT_TRUE(tab->close());
}

// Unlike the 404 above, there is no status to report here, so the message has to come from the
// failed fetch itself.
TEST(GtkTabGuard, ADownloadTheEngineCannotLoadIsReportedAsAFailedDownloadWithTheEnginesWords)
{
    auto& session = Session::get();
    auto& calls = PageCalls::get();
    auto const origin = session.https_origin();
    // Nothing listens on the discard port: the engine's fetch fails before any answer.
    session.add_https_file("/tab/unreachable.html", R"(<!doctype html><body>
        <a id='unreachable' href='https://127.0.0.1:9/report.pdf' download>unreachable</a></body>)");
    auto navigations = std::make_shared<Navigations>();
    // The tab's own id keeps its record apart from the other tests, so the counts of one and zero
    // below concern this download alone.
    auto tab = open_tab({ .id = "tab_unreachable", .url = origin + "/tab/unreachable.html",
                            .allowed_prefixes = { origin + "/tab/unreachable.html" } },
        navigations);
    ASSERT_TRUE(tab) << tab.error();
    ASSERT_TRUE(calls.wait_for("tab_unreachable", "show_webview"));

    ASSERT_TRUE(ask_page(*tab, "clicked", click("unreachable") + " report();"));
    ASSERT_TRUE(calls.wait_for("tab_unreachable", "emit_download_failed"));
    auto failed = calls.of("tab_unreachable", "emit_download_failed");
    // One click must give exactly one failure, not a second one from another step.
    ASSERT_EQ(failed.size(), 1u);
    auto const error = failed[0].args.value("error", "");
    std::string const prefix = "Download failed: ";
    // The words after the prefix are the engine's and are not fixed here; the size check only
    // demands that there are some.
    EXPECT_TRUE(error.starts_with(prefix) && error.size() > prefix.size()) << error;
    // The fetch failed before any data came, so the program must not have been asked to begin a
    // file.
    EXPECT_EQ(calls.count("tab_unreachable", "init_chunked_download"), 0u);
    ASSERT_TRUE(tab->close());
}

} // namespace
} // namespace gtktest
