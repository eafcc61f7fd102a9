// The page bridge in a real web view: calls reach the invoke handler and settle the page's
// promise, native events reach page listeners, frames inside a page cannot post.

#include "gtk_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace gtktest {
namespace {

// Asked of whatever a page reports, so it must cope with JSON of any type: value() throws on a
// payload that is not an object, and the check before it turns that into a plain no.
bool has_kind(Report const& report, std::string const& kind)
{
    return report.payload.is_object() && report.payload.value("kind", "") == kind;
}

TEST(GtkBridge, InvokeFromPageReachesHandlerAndResolvesWithItsReply)
{
    auto& session = Session::get();
    auto caller_url = std::make_shared<std::string>();
    session.on_command("ping", [caller_url](runtime::Invoke& call) {
        *caller_url = call.caller.url;
        // A payload that is not JSON, or has no n, counts as 0 and would answer 1. The page sends
        // 41, so the 42 expected below needs both the argument and the reply to have come through.
        auto n = call.json() ? call.json()->value("n", 0) : 0;
        call.responder.resolve(runtime::Json { { "pong", n + 1 } });
    });
    session.add_page("/ping.html", R"(<!doctype html><script>
        window.__VELK__.invoke('ping', { n: 41 })
          .then((reply) => window.__VELK__.invoke('report', { kind: 'ping', reply }))
          .catch((error) => window.__VELK__.invoke('report', { kind: 'ping', error: String(error) }));
        </script>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/ping.html"));

    auto report = session.wait_report([](Report const& r) { return has_kind(r, "ping"); });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->webview, "main");
    EXPECT_EQ(report->payload["reply"], (runtime::Json { { "pong", 42 } }));
    // The caller is named by the full address of its page, though navigate was given only the
    // path. The string can be read here because the handler wrote it before it resolved, and the
    // page sent its report only after that reply.
    EXPECT_EQ(*caller_url, "app://localhost/ping.html");
}

TEST(GtkBridge, RejectedCallRejectsThePagePromiseWithTheText)
{
    auto& session = Session::get();
    session.add_page("/unknown.html", R"(<!doctype html><script>
        window.__VELK__.invoke('no_such_command', {})
          .then(() => window.__VELK__.invoke('report', { kind: 'unknown', ok: true }))
          .catch((error) => window.__VELK__.invoke('report', { kind: 'unknown', error: String(error) }));
        </script>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/unknown.html"));

    auto report = session.wait_report([](Report const& r) { return has_kind(r, "unknown"); });
    ASSERT_TRUE(report);
    // Had the promise resolved, the report would carry ok and no error, and the empty default
    // would fail the comparison. String puts "Error: " before the message of an ordinary Error
    // object; the expected text has no such start, so the promise must reject with the bare text.
    EXPECT_EQ(report->payload.value("error", ""), "Command no_such_command not found");
}

TEST(GtkBridge, EventEmittedNativelyReachesThePageListener)
{
    auto& session = Session::get();
    session.add_page("/listen.html", R"(<!doctype html><script>
        window.__VELK__.listen('greeting', (e) => window.__VELK__.invoke('report', { kind: 'greeting', payload: e.payload }))
          .then(() => window.__VELK__.invoke('report', { kind: 'listening' }));
        </script>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/listen.html"));
    // The page says this only after listen has settled. Without the wait the event could be
    // emitted before the page has a listener for it, and the test would fail now and then.
    ASSERT_TRUE(session.wait_report([](Report const& r) { return has_kind(r, "listening"); }));

    ASSERT_TRUE(session.app().emit("greeting", runtime::Json { { "text", "hello" } }));

    auto report = session.wait_report([](Report const& r) { return has_kind(r, "greeting"); });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->payload["payload"], (runtime::Json { { "text", "hello" } }));
}

TEST(GtkBridge, ListenersRegisteredTogetherEachHearTheirEventAndGoOnTheirOwn)
{
    auto& session = Session::get();
    session.add_page("/listen-all.html", R"(<!doctype html><script>
        const velk = window.__VELK__;
        const report = (kind, payload) => velk.invoke('report', { kind, payload });
        let stops = [];
        velk.listenAll([
          { event: 'first-of-two', handler: (e) => report('together-first', e.payload) },
          { event: 'second-of-two', handler: (e) => {
              report('together-second', e.payload);
              if (e.payload === 2) stops[0]().then(() => report('first-removed'));
            } }
        ]).then((removals) => { stops = removals; return report('listening-together', removals.length); });
        </script>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/listen-all.html"));
    auto listening = session.wait_report([](Report const& r) { return has_kind(r, "listening-together"); });
    ASSERT_TRUE(listening);
    EXPECT_EQ(listening->payload["payload"], 2);

    // Compares the payload too, so that the second listener's report of 2 is not taken for its
    // report of 4 in the later wait.
    auto second_with = [](int value) {
        return [value](Report const& r) { return has_kind(r, "together-second") && r.payload["payload"] == value; };
    };
    ASSERT_TRUE(session.app().emit("first-of-two", 1));
    ASSERT_TRUE(session.app().emit("second-of-two", 2));
    ASSERT_TRUE(session.wait_report(second_with(2)));
    // stops[0] removes the first listener, and the second one calls it on hearing 2. The removal
    // settles later, through a promise, so 3 is emitted only after this report; sooner, it could
    // still find the listener in place.
    ASSERT_TRUE(session.wait_report([](Report const& r) { return has_kind(r, "first-removed"); }));
    // Removed alone: the first hears nothing more, the second still does.
    ASSERT_TRUE(session.app().emit("first-of-two", 3));
    ASSERT_TRUE(session.app().emit("second-of-two", 4));
    ASSERT_TRUE(session.wait_report(second_with(4)));
    auto reports = session.reports();
    // The count is taken once 4 has been heard. That event was emitted after 3, so a report of 3
    // by the first listener would have been made by then. The one report expected is that of the
    // event with payload 1.
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](Report const& r) { return has_kind(r, "together-first"); }), 1);
}

TEST(GtkBridge, FrameInsidePageCannotReachTheBridge)
{
    auto& session = Session::get();
    auto frame_calls = std::make_shared<std::atomic<int>>(0);
    session.on_command("from_frame", [frame_calls](runtime::Invoke& call) {
        ++*frame_calls;
        call.responder.resolve(nullptr);
    });
    // The frame is cross-origin (a sandboxed srcdoc has an opaque origin). It tries every way
    // it has, then tells the top page what it found; the top page reports that natively.
    session.add_page("/frames.html", R"(<!doctype html><body><script>
        window.addEventListener('message', (e) => window.__VELK__.invoke('report', e.data.replies === undefined
          ? { kind: 'frame', found: e.data } : { kind: 'frame-replies', replies: e.data.replies }));
        const frame = document.createElement('iframe');
        frame.sandbox = 'allow-scripts';
        frame.srcdoc = `<script>
          const found = {};
          found.bridge = typeof window.__VELK__;
          found.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velk);
          try { window.webkit.messageHandlers.velk.postMessage(JSON.stringify({ id: 1, cmd: 'from_frame', payload: {} })); found.posted = true; }
          catch (e) { found.posted = false; }
          // The page world's call handler is there in every frame; without the top frame's
          // token, or with a made-up one, a call must count for nothing.
          const calls = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers['velk-call'];
          found.callHandler = typeof calls;
          const call = JSON.stringify({ id: 2, cmd: 'from_frame', payload: {} });
          try {
            Promise.all([call, '0123456789abcdef0123456789abcdef' + call, ''].map((text) => calls.postMessage(text)))
              .then((replies) => parent.postMessage({ replies: replies.map(String) }, '*'));
          } catch (e) { found.callFailed = String(e); }
          try { parent.__VELK__.invoke('from_frame', {}); found.parent = 'reached'; } catch (e) { found.parent = 'blocked'; }
          try { parent.document.dispatchEvent(new CustomEvent('x')); found.parentDocument = 'reached'; } catch (e) { found.parentDocument = 'blocked'; }
          parent.postMessage(found, '*');
        <\/script>`;
        document.body.appendChild(frame);
        </script></body>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/frames.html"));

    auto report = session.wait_report([](Report const& r) { return has_kind(r, "frame"); });
    ASSERT_TRUE(report);
    auto const& found = report->payload["found"];
    EXPECT_EQ(found.value("bridge", ""), "undefined");
    EXPECT_EQ(found.value("handler", ""), "undefined");
    // The default is true, so a report without the field fails too. The frame has no velk handler,
    // and reaching for postMessage on it throws, which the frame's catch turns into false.
    EXPECT_EQ(found.value("posted", true), false);
    EXPECT_EQ(found.value("parent", ""), "blocked");
    EXPECT_EQ(found.value("parentDocument", ""), "blocked");
    EXPECT_EQ(found.value("callHandler", ""), "object");
    // Had the posts thrown, the frame would have sent nothing, and a count of 0 calls would tell
    // little. This check and the object seen just above make sure that the three posts were really
    // tried.
    EXPECT_FALSE(found.contains("callFailed")) << found.dump();
    // Each post the frame made to the call handler is settled with nothing.
    auto replies = session.wait_report([](Report const& r) { return has_kind(r, "frame-replies"); });
    ASSERT_TRUE(replies);
    // One for the bare call, one for the call behind a made-up token and one for the empty text.
    // The frame passes the replies through String because JSON has no form for undefined.
    EXPECT_EQ(replies->payload["replies"], runtime::Json::parse(R"(["undefined","undefined","undefined"])"));
    // The frame's attempts were made before its answer to the top page, over the same
    // channel: had one reached the native side, it would have been handled by now.
    ASSERT_TRUE(session.app().run_on_main([] {}));
    EXPECT_EQ(frame_calls->load(), 0);
}

TEST(GtkBridge, RepliesAndEventsCarryEveryTextUnchanged)
{
    // Texts that would break a reply written into a script, or a transport that is not
    // Unicode-clean, and one large enough to take the long path.
    std::vector<std::string> const texts { "", "ü€😀", "\u2028\u2029 line separators", "</script><script>x()</script>",
        "'); throw 1; ('", "back\\slash \"quote\"", std::string(1 << 20, 'x') };
    auto& session = Session::get();
    session.on_command("echo", [](runtime::Invoke& call) { call.responder.resolve(call.json()->at("text")); });
    session.add_page("/echo.html", R"(<!doctype html><script>
        window.__VELK__.listen('echo-event', async (e) => {
          const reply = await window.__VELK__.invoke('echo', { text: e.payload });
          window.__VELK__.invoke('report', { kind: 'echo', event: e.payload, reply });
        }).then(() => window.__VELK__.invoke('report', { kind: 'echo-listening' }));
        </script>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/echo.html"));
    ASSERT_TRUE(session.wait_report([](Report const& r) { return has_kind(r, "echo-listening"); }));

    for (auto const& text : texts) {
        ASSERT_TRUE(session.app().emit("echo-event", runtime::Json(text)));
        // Each text crosses four times: as the event, as the argument of echo, as its reply and in
        // the report. A text altered in the event matches no report and runs into the timeout; one
        // altered only in the reply gets past this wait and fails the comparison below.
        auto report = session.wait_report([&](Report const& r) { return has_kind(r, "echo") && r.payload["event"] == text; });
        ASSERT_TRUE(report) << "no echo of a text of " << text.size() << " bytes";
        EXPECT_EQ(report->payload["reply"], runtime::Json(text)) << text.substr(0, 40);
    }
}

TEST(GtkBridge, EventsDeliveredToAPageAreLetGoOnceItHasThem)
{
    // 64 events of 256 KiB: were each delivered message kept, the heap would hold 16 MiB
    // more once the page has them all.
    constexpr int events = 64;
    std::string const text(256 * 1024, 'e');
    auto& session = Session::get();
    session.add_page("/bulk.html", R"(<!doctype html><script>
        const round = location.search.slice(1);
        let heard = 0;
        window.__VELK__.listen('bulk-event', (e) => {
          heard += 1;
          if (e.payload.last) window.__VELK__.invoke('report', { kind: 'bulk-heard', heard, round });
        }).then(() => window.__VELK__.invoke('report', { kind: 'bulk-listening', round }));
        </script>)");
    // The reports of this run, not of an earlier one in the same session.
    static int runs = 0;
    // Goes to the page as the query, ?1 on the first run, and comes back in its reports as the
    // text 1. When the test is repeated in one process, this keeps the runs apart.
    auto const round = std::to_string(++runs);
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/bulk.html?" + round));
    // Builds a filter for the page's running count. That count includes the one event sent ahead,
    // so the batch ends at 65 and not at 64.
    auto const heard = [round](int count) {
        return [round, count](Report const& r) {
            return has_kind(r, "bulk-heard") && r.payload["round"] == round && r.payload["heard"] == count;
        };
    };
    auto const event = [&](bool last) { return runtime::Json { { "text", text }, { "last", last } }; };
    ASSERT_TRUE(session.wait_report(
        [round](Report const& r) { return has_kind(r, "bulk-listening") && r.payload["round"] == round; }));
    // One event first, so that what the first delivery sets up for good is there before.
    ASSERT_TRUE(session.app().emit("bulk-event", event(true)));
    ASSERT_TRUE(session.wait_report(heard(1)));
    auto const before = ::mallinfo2().uordblks;

    // Only the event with i equal to 64 has last set, so the page reports once, after the whole
    // batch. A count of 65 then also shows that none was lost or delivered twice.
    for (int i = 1; i <= events; ++i)
        ASSERT_TRUE(session.app().emit("bulk-event", event(i == events)));
    ASSERT_TRUE(session.wait_report(heard(events + 1)));
    auto const after = ::mallinfo2().uordblks;
    // Allows growth of a quarter of what was sent: 64 * 262144 / 4 is 4194304, or 4 MiB of the 16.
    // Adding to before, instead of subtracting, keeps the unsigned numbers from wrapping if the
    // heap has shrunk; the subtraction in the message runs only on failure, when after is the
    // larger.
    EXPECT_LT(after, before + events * text.size() / 4)
        << "the heap held " << (after - before) / 1024 << " KiB more after " << events << " events of "
        << text.size() / 1024 << " KiB";
}

} // namespace
} // namespace gtktest
