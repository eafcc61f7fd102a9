// Large arguments of bridge calls in a real web view: byte bodies sent beside their
// messages arrive whole and in the order of the calls, long texts arrive as they were, and
// the upload address takes nothing from a page or frame that is not the bridge.

#include "gtk_session.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gtktest {
namespace {

// Picks one subject out of the reports a page sends. The object check comes first because value()
// throws on JSON that is not an object; a report that is a bare string or null is passed over
// instead. A missing kind reads as the empty string, which no test here asks for.
bool has_kind(Report const& report, std::string const& kind)
{
    return report.payload.is_object() && report.payload.value("kind", "") == kind;
}

// Must stay step for step the same as fnv1a in digest_js, since the page compares the two results.
// The unsigned multiply wraps at 32 bits, as Math.imul followed by >>> 0 does on the page's side.
// An empty array leaves the start value 2166136261 on both sides.
std::uint32_t fnv1a(std::vector<std::uint8_t> const& bytes)
{
    std::uint32_t hash = 2166136261u;
    for (auto byte : bytes)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

// The page's side of the digest, and the calls a test page makes with it.
constexpr char digest_js[] = R"(
  const fnv1a = (bytes) => { let h = 2166136261; for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 16777619) >>> 0; return h; };
  const pattern = (size, seed) => { const b = new Uint8Array(size); for (let i = 0; i < size; ++i) b[i] = (i * 7 + seed) & 255; return b; };
  const bytesOf = (v) => v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
)";

// "digest" answers the size and digest of the call's bytes (its argument "data", or its
// whole payload) and the other arguments it got.
void serve_digests(Session& session)
{
    session.on_command("digest", [](runtime::Invoke& call) {
        // A call whose whole payload is an ArrayBuffer has no named arguments, so its reply
        // carries no rest. It has to be told apart first, because the code below reads the payload
        // as JSON.
        if (call.has_bytes()) {
            auto const& bytes = std::get<runtime::Bytes>(call.payload);
            call.responder.resolve(runtime::Json { { "size", bytes.size() }, { "digest", fnv1a(bytes) } });
            return;
        }
        auto args = *call.json();
        auto data = args.find("data");
        // Data that came as anything but a binary value, say as a JSON array of numbers, is
        // refused, and the page records the rejection as a failed case.
        if (data == args.end() || !data->is_binary()) {
            call.responder.reject("no bytes in data");
            return;
        }
        auto const& bytes = data->get_binary();
        // Built before data is erased: bytes refers into args, and the erase ends its life. What
        // remains goes back as rest, here n and label, so the page can tell that the other
        // arguments arrived with the body they were sent with.
        runtime::Json reply { { "size", bytes.size() }, { "digest", fnv1a(bytes) } };
        args.erase("data");
        reply["rest"] = args;
        call.responder.resolve(reply);
    });
}

// The page makes one call at a time and compares each reply with the size and digest of its own
// bytes. A view must arrive as its own stretch only: big.subarray(5, 200005) as 200000 bytes and
// not the 300000 of its buffer, and the 50000 16-bit values as 100000 bytes.
TEST(GtkBridgeBodies, BinaryArgumentsOfEverySizeAndViewArriveWhole)
{
    auto& session = Session::get();
    serve_digests(session);
    // A hosted page whose policy allows it no connection of its own: the bridge's uploads are
    // ours, not the page's.
    session.add_https_file("/bodies.html", std::string(R"(<!doctype html><body><script>)") + digest_js + R"(
      (async () => {
        const velk = window.__VELK__;
        const big = pattern(300000, 3);
        const cases = [
          ['empty', new Uint8Array(0)], ['one byte', pattern(1, 9)], ['just below the body size', pattern(65535, 1)],
          ['the body size', pattern(65536, 2)], ['just above', pattern(65537, 4)], ['several MiB', pattern(3 * 1048576 + 7, 5)],
          ['an ArrayBuffer', pattern(70000, 6).buffer], ['a view into a larger buffer', big.subarray(5, 200005)],
          ['a DataView', new DataView(big.buffer, 17, 100000)], ['16-bit values', new Int16Array(50000).fill(-2)],
        ];
        const results = [];
        for (const [name, data] of cases) {
          const sent = bytesOf(data);
          try {
            const reply = await velk.invoke('digest', { n: results.length, label: name, data });
            results.push({ name, ok: reply.size === sent.length && reply.digest === fnv1a(sent)
              && reply.rest.n === results.length && reply.rest.label === name, reply });
          } catch (error) { results.push({ name, ok: false, error: String(error) }); }
        }
        const whole = pattern(200000, 8);
        try {
          const reply = await velk.invoke('digest', whole.buffer);
          results.push({ name: 'the whole payload', ok: reply.size === whole.length && reply.digest === fnv1a(whole), reply });
        } catch (error) { results.push({ name: 'the whole payload', ok: false, error: String(error) }); }
        velk.invoke('report', { kind: 'bodies', results });
      })();
    </script></body>)",
        runtime::Json { { "headers", { { "Content-Security-Policy", "default-src 'self' 'unsafe-inline'; connect-src 'none'" } } } });

    runtime::ChildWebviewDef def;
    def.label = "tab_bodies";
    def.url = session.https_origin() + "/bodies.html";
    def.size = runtime::PhysicalSize { 400, 200 };
    auto child = session.app().add_child_webview("main", def);
    ASSERT_TRUE(child) << child.error();
    auto report = session.wait_report([](Report const& r) { return has_kind(r, "bodies"); }, 60s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->webview, "tab_bodies");
    auto const& results = report->payload["results"];
    // Ten cases from the list and the whole-payload call make 11. The page catches each rejection
    // and records it, so one failed call still leaves a full list, and the loop below names the
    // case that went wrong.
    ASSERT_EQ(results.size(), 11u) << results.dump();
    for (auto const& result : results)
        EXPECT_TRUE(result.value("ok", false)) << result.dump();
    ASSERT_TRUE(child->close());
}

TEST(GtkBridgeBodies, CallsWithAndWithoutBodiesKeepTheirOrder)
{
    auto& session = Session::get();
    // The handler holds its own share of both, so a call that comes in after an assertion has
    // ended the test early still has a vector and a mutex to use.
    auto order = std::make_shared<std::vector<int>>();
    auto mutex = std::make_shared<std::mutex>();
    session.on_command("in_order", [order, mutex](runtime::Invoke& call) {
        std::lock_guard lock(*mutex);
        order->push_back(call.json()->value("n", -1));
        call.responder.resolve(call.json()->contains("data"));
    });
    // Made one after the other without waiting: a call after a large body must not overtake it.
    session.add_page("/order.html", std::string(R"(<!doctype html><script>)") + digest_js + R"(
      const velk = window.__VELK__;
      const calls = [1, 2, 3, 4, 5, 6].map((n) => velk.invoke('in_order', n % 3 === 1 ? { n, data: pattern(2 * 1048576, n) } : { n }));
      Promise.all(calls).then((replies) => velk.invoke('report', { kind: 'order', replies }),
        (error) => velk.invoke('report', { kind: 'order', error: String(error) }));
    </script>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/order.html"));
    auto report = session.wait_report([](Report const& r) { return has_kind(r, "order"); }, 60s);
    ASSERT_TRUE(report);
    // Calls 1 and 4 satisfy n % 3 === 1 and carry 2 MiB each, hence true in the first and fourth
    // place. Promise.all lists replies in the order of its input, whatever order they settled in,
    // so this shows only that each body reached its own call. After a rejection there are no
    // replies, and the dump shows the error.
    EXPECT_EQ(report->payload["replies"], (runtime::Json { true, false, false, true, false, false })) << report->payload.dump();
    std::lock_guard lock(*mutex);
    // The order itself is proved here, as the handler noted each number when it ran. Had 2 and 3
    // gone ahead while the body of 1 was on its way, the list would begin with 2.
    EXPECT_EQ(*order, (std::vector<int> { 1, 2, 3, 4, 5, 6 }));
}

TEST(GtkBridgeBodies, LongTextsArriveAsTheyWereSent)
{
    auto& session = Session::get();
    // Sends back just what arrived as text. In two cases that is not what the page passed in: the
    // lone surrogate is expected back as U+FFFD, and the object with toJSON as the text that
    // function returned.
    session.on_command("echo_text", [](runtime::Invoke& call) { call.responder.resolve(call.json()->at("text")); });
    // Long enough to travel after the message's line, except the one that is not well-formed
    // UTF-16, which goes inside the JSON and has its lone surrogate replaced.
    session.add_page("/texts.html", R"(<!doctype html><script>
      (async () => {
        const velk = window.__VELK__;
        const long = 'y'.repeat(9000);
        const cases = [
          ['newlines, NUL and quotes', { text: 'line\n\0"\\ '.repeat(3000), other: 1 }, 'line\n\0"\\ '.repeat(3000)],
          ['all of Unicode', { text: 'ü€😀\u2028'.repeat(4000) }, 'ü€😀\u2028'.repeat(4000)],
          ['a lone surrogate', { text: 'a'.repeat(9000) + '\uD800' }, 'a'.repeat(9000) + '\uFFFD'],
          // Written through its toJSON, as JSON.stringify writes it.
          ['an object with toJSON', { text: long, toJSON() { return { text: 'through toJSON' }; } }, 'through toJSON'],
        ];
        const results = [];
        for (const [name, args, expected] of cases) {
          const reply = await velk.invoke('echo_text', args);
          results.push({ name, ok: reply === expected, length: reply.length });
        }
        velk.invoke('report', { kind: 'texts', results });
      })();
    </script>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/texts.html"));
    auto report = session.wait_report([](Report const& r) { return has_kind(r, "texts"); });
    // The page's loop has no catch here. A rejected call ends it before the report is sent, so
    // such a failure shows as no report at all and not as a case with ok false.
    ASSERT_TRUE(report);
    auto const& results = report->payload["results"];
    ASSERT_EQ(results.size(), 4u);
    for (auto const& result : results)
        EXPECT_TRUE(result.value("ok", false)) << result.dump();
}

TEST(GtkBridgeBodies, UploadAddressTakesNothingFromPagesOrFrames)
{
    auto& session = Session::get();
    serve_digests(session);
    // The page's own world and a frame inside it try the upload address with guessed secrets,
    // with bytes and with a Blob. Each is refused, and the bridge's own calls go on working.
    session.add_page("/uploads.html", std::string(R"(<!doctype html><body><script>)") + digest_js + R"(
      const velk = window.__VELK__;
      const attempt = (address, body) => fetch(address, { method: 'POST', body }).then((r) => 'status ' + r.status, () => 'failed');
      const addresses = ['velk-ipc://localhost/' + '0'.repeat(32) + '/k-1/3', 'velk-ipc://localhost/k-1/3', 'velk-ipc://localhost/'];
      window.addEventListener('message', async (e) => {
        const own = [];
        for (const address of addresses) {
          own.push(await attempt(address, new Uint8Array([1, 2, 3])));
          own.push(await attempt(address, new Blob([pattern(1048576, 3)])));
        }
        const data = pattern(100000, 1);
        const reply = await velk.invoke('digest', { data });
        // The bridge's own upload, with its secret, is not among what the page sees it load.
        const seen = performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => name.startsWith('velk-ipc:'));
        velk.invoke('report', { kind: 'uploads', frame: e.data, own, alive: reply.digest === fnv1a(data), seen });
      });
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = `<script>
        const results = [];
        const go = async () => {
          for (const address of ${JSON.stringify(addresses)}) {
            for (const body of [new Uint8Array([1, 2, 3]), new Blob([new Uint8Array(1048576)])]) {
              results.push(await fetch(address, { method: 'POST', body }).then((r) => 'status ' + r.status, () => 'failed'));
            }
          }
          parent.postMessage(results, '*');
        };
        go();
      <\/script>`;
      document.body.appendChild(frame);
    </script></body>)");
    // Things happen in turn: the frame makes its six attempts and posts the outcomes to the page,
    // whose message listener then makes its own six and, last, a digest call through the bridge.
    // The alive value therefore speaks of a bridge that has been through all twelve.
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/uploads.html"));
    auto report = session.wait_report([](Report const& r) { return has_kind(r, "uploads"); });
    ASSERT_TRUE(report);
    // Refused (403) where the page may read the answer, a failed load where it may not.
    for (auto const* who : { "own", "frame" }) {
        auto const& outcomes = report->payload[who];
        // Three addresses, each tried with a byte array and with a Blob. The count is checked
        // because an empty list would pass the loop below.
        ASSERT_EQ(outcomes.size(), 6u) << who << ": " << report->payload.dump();
        for (auto const& outcome : outcomes)
            EXPECT_TRUE(outcome == "status 403" || outcome == "failed") << who << ": " << outcome.dump();
    }
    EXPECT_EQ(report->payload.value("alive", false), true);
    ASSERT_TRUE(report->payload["seen"].is_array());
    // Only the page's own guess made of zeros may be listed. find gives 0 just when the name
    // begins with that text, so an address that begins otherwise fails, with its name in the
    // message.
    for (auto const& name : report->payload["seen"])
        EXPECT_EQ(name.get<std::string>().find("velk-ipc://localhost/0000"), 0u) << "the page saw " << name;
}

TEST(GtkBridgeBodies, ASandboxedDocumentStillSendsItsBytes)
{
    auto& session = Session::get();
    serve_digests(session);
    // An opaque origin: the bridge's upload goes out with "Origin: null".
    session.add_asset("/sandboxed.html", runtime::AssetResponse { .status = 200, .content_type = "text/html",
        .headers = { { "Content-Security-Policy", "sandbox allow-scripts" } },
        .body = std::string(R"(<!doctype html><script>)") + digest_js + R"(
          const data = pattern(500000, 2);
          window.__VELK__.invoke('digest', { data }).then(
            (reply) => window.__VELK__.invoke('report', { kind: 'sandboxed', ok: reply.digest === fnv1a(data), origin: String(self.origin) }),
            (error) => window.__VELK__.invoke('report', { kind: 'sandboxed', ok: false, error: String(error) }));
        </script>)" });
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/sandboxed.html"));
    auto report = session.wait_report([](Report const& r) { return has_kind(r, "sandboxed"); });
    ASSERT_TRUE(report);
    // This is the test's premise: a sandbox without allow-same-origin gives the document an opaque
    // origin, which self.origin spells as the string null. With an ordinary origin, bytes that
    // arrive would not show what is wanted here.
    EXPECT_EQ(report->payload.value("origin", ""), "null");
    EXPECT_EQ(report->payload.value("ok", false), true) << report->payload.dump();
}

} // namespace
} // namespace gtktest
