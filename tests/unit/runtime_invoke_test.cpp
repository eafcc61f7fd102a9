// The invoke channel: routing, replies, settling exactly once, task replies.

#include "support/test_app.hpp"

#include "runtime/app.hpp"
#include "runtime/invoke.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using runtime::Json;
using testsupport::TestApp;

namespace {

// A plugin with one command that echoes its payload and one that never answers.
class EchoPlugin final : public runtime::Plugin {
public:
    // The part of a command between "plugin:" and "|" selects the plugin by this name, and the
    // rest reaches handle: "plugin:echo|say" arrives as "say".
    [[nodiscard]] std::string_view name() const override { return "echo"; }
    bool handle(runtime::App const&, std::string_view command, runtime::Invoke& call) override
    {
        // Sends the arguments back unchanged, which lets the tests below see what the channel made
        // of a message after it merged in texts and byte bodies.
        if (command == "say") {
            call.responder.resolve(*call.json());
            return true;
        }
        // Returning true claims the command, so no "not found" is sent. The rejection comes once
        // the call is destroyed with its responder unsettled.
        if (command == "drop")
            return true; // the call goes away unanswered
        // False means the command is unknown here, and the caller then gets "Command shout not
        // found" for "plugin:echo|shout".
        return false;
    }
};

// The commands shared by most tests here. The handler's return value only says whether it took the
// command; the answer itself travels through the responder, during the handler or later.
void program_commands(runtime::Builder& builder)
{
    builder.plugin(std::make_unique<EchoPlugin>());
    builder.invoke_handler([](runtime::App const& app, runtime::Invoke& call) {
        if (call.command == "add") {
            auto const& args = *call.json();
            call.responder.resolve(args["a"].get<int>() + args["b"].get<int>());
            return true;
        }
        if (call.command == "refuse") {
            call.responder.reject("Window not found: nowhere");
            return true;
        }
        // Only the first settlement counts. The page sees "first", and neither the second value
        // nor the rejection changes it.
        if (call.command == "twice") {
            call.responder.resolve("first");
            call.responder.resolve("second");
            call.responder.reject("third");
            return true;
        }
        // Reports what the runtime recorded about the calling webview. None of it is read from the
        // payload.
        if (call.command == "caller") {
            auto const& c = call.caller;
            call.responder.resolve(Json { { "webview", c.webview_label }, { "window", c.window_label },
                { "local", c.origin == runtime::OriginKind::Local }, { "main", c.is_main_webview }, { "url", c.url } });
            return true;
        }
        if (call.command == "bytes") {
            // The payload holds either JSON or raw bytes. Bytes are answered as an array of
            // numbers, so the test can compare them one by one.
            call.responder.resolve(call.has_bytes() ? Json(std::get<runtime::Bytes>(call.payload)) : Json("json"));
            return true;
        }
        if (call.command == "slow_task") {
            // Answers from the task pool, after the main thread has moved on.
            app.spawn([call = std::move(call)] {
                // The pause gives the handler time to return first. The call was moved into the
                // task, so its responder stays alive and the reply is still open.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                call.responder.resolve("from a task");
            });
            return true;
        }
        if (call.command == "dropped_task") {
            // The task does nothing but own the call. When the task is destroyed the responder
            // goes with it, and the page is told that no reply came.
            app.spawn([call = std::move(call)] { });
            return true;
        }
        return false;
    });
}

} // namespace

// Each row is one call and its settlement, covering the program's handler, the plugin route, and
// calls that are answered late or never.
TEST(Invoke, RepliesReachThePage)
{
    TestApp t(program_commands);
    struct Case {
        // Names are matched exactly. "Add" and "add " are both unknown, and the trailing space
        // survives into the rejection, which is why that text has two spaces before "not".
        char const* command;
        Json args;
        bool ok;
        // The resolved value if ok is true, otherwise the rejection text.
        Json value;
    } const cases[] = {
        { "add", { { "a", 2 }, { "b", 3 } }, true, 5 },
        { "refuse", Json::object(), false, "Window not found: nowhere" },
        { "twice", Json::object(), true, "first" },
        { "Add", Json::object(), false, "Command Add not found" },
        { "add ", Json::object(), false, "Command add  not found" },
        { "plugin:echo|say", { { "x", 1 } }, true, { { "x", 1 } } },
        { "plugin:echo|shout", Json::object(), false, "Command shout not found" },
        { "plugin:nothing|say", Json::object(), false, "plugin nothing not found" },
        { "plugin:echo|drop", Json::object(), false, "the command ended without a reply" },
        { "slow_task", Json::object(), true, "from a task" },
        { "dropped_task", Json::object(), false, "the command ended without a reply" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto reply = t.driver().invoke("main", c.command, c.args);
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value, c.value);
    }
}

TEST(Invoke, ByteBodiesArriveAsBytes)
{
    TestApp t(program_commands);
    // The bytes 254 and 255 never occur in UTF-8 and 0 ends a C string, so a body treated as text
    // on its way would not arrive intact.
    auto reply = t.driver().invoke_bytes("main", "bytes", { 0, 1, 254, 255 });
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, Json::array({ 0, 1, 254, 255 }));
    // The same command called without bytes has a JSON payload, so the handler takes its other
    // branch.
    EXPECT_EQ(t.driver().invoke("main", "bytes").value, "json");
}

// The tabs are child webviews of the main window, so they share its window label but have their
// own webview label, address and origin.
TEST(Invoke, CallerComesFromTheCallingWebview)
{
    TestApp t(program_commands);
    ASSERT_TRUE(t.app().add_child_webview("main", { .label = "tab_1", .url = "https://hosted.example/page" }));
    ASSERT_TRUE(t.app().add_child_webview("main", { .label = "tab_2", .url = "app://localhost.evil.example/" }));

    auto shell = t.driver().invoke("main", "caller").value;
    // The shell webview has the same label as its window and is the only one of the two compared
    // here that counts as local and main.
    EXPECT_EQ(shell, (Json { { "webview", "main" }, { "window", "main" }, { "local", true }, { "main", true }, { "url", "app://localhost/welcome" } }));
    auto tab = t.driver().invoke("tab_1", "caller").value;
    EXPECT_EQ(tab, (Json { { "webview", "tab_1" }, { "window", "main" }, { "local", false }, { "main", false }, { "url", "https://hosted.example/page" } }));
    // An address that only begins like the local origin is remote.
    EXPECT_EQ(t.driver().invoke("tab_2", "caller").value["local"], false);
}

TEST(Invoke, MessagesFromUnknownWebviewsOrMalformedAreDropped)
{
    // Declared before the app, whose handler refers to it, so that it outlives the app.
    std::atomic<int> calls { 0 };
    TestApp t([&](runtime::Builder& b) {
        b.invoke_handler([&](runtime::App const&, runtime::Invoke& call) {
            ++calls;
            call.responder.resolve(nullptr);
            return true;
        });
    });
    // None of these four can be answered: the first comes from a label that no webview has, the
    // second is not JSON, the third has no id and the fourth has a negative one.
    t.driver().post_message("nobody", R"({"id":1,"cmd":"x","payload":{}})");
    t.driver().post_message("main", "not json");
    t.driver().post_message("main", R"({"cmd":"x"})");
    t.driver().post_message("main", R"({"id":-1,"cmd":"x"})");
    // Read straight after posting, so the test relies on a message being handled before
    // post_message returns.
    EXPECT_EQ(calls, 0);
    // The control case: a usable id and a command are enough, even without a payload. It shows
    // that the zero above was not due to a handler that is never reached.
    t.driver().post_message("main", R"({"id":7,"cmd":"x"})");
    EXPECT_EQ(calls, 1);
}

// Once the id is known the page is waiting on it, so a damaged message must end in a rejection
// with a reason and not in silence.
TEST(Invoke, EveryCallWhoseIdCanBeReadIsAnswered)
{
    TestApp t(program_commands);
    struct Case {
        char const* name;
        // The valid rows leave out the closing brace of the message. The inline "bytes" member is
        // base64, and "bytesKey" names the argument that receives the decoded bytes.
        char const* members; // what follows the id in the posted text
        bool ok;
        char const* expected; // the reply as JSON text, or the start of the rejection
    } const cases[] = {
        // A page's JSON.stringify writes a string cut inside a surrogate pair like this.
        { "lone high surrogate", R"("cmd":"plugin:echo|say","payload":{"t":"ab\ud83d"})", true, R"({"t":"ab\ufffd"})" },
        { "lone low surrogate", R"("cmd":"plugin:echo|say","payload":{"t":"\ude00x"})", true, R"({"t":"\ufffdx"})" },
        { "a whole pair stays", R"("cmd":"plugin:echo|say","payload":{"t":"\ud83d\ude00"})", true, R"({"t":"\ud83d\ude00"})" },
        { "an escaped backslash is no escape", R"("cmd":"plugin:echo|say","payload":{"t":"\\ud800"})", true, R"({"t":"\\ud800"})" },
        { "cut off", R"("cmd":"add","payload":{"a":)", false, "the call's message is not valid JSON: " },
        { "no command", R"("payload":{})", false, "the call's message names no command" },
        { "command of another type", R"("cmd":5)", false, "the call's message names no command" },
        { "bytes that are not base64", R"("cmd":"bytes","bytes":"***")", false, "the call's byte body is not valid base64" },
        { "bytes beside the arguments", R"("cmd":"plugin:echo|say","payload":{"n":1},"bytes":"AAH+/w==","bytesKey":"b")", true,
            R"({"n":1,"b":{"bytes":[0,1,254,255],"subtype":null}})" },
        { "bytes without padding", R"("cmd":"plugin:echo|say","payload":{},"bytes":"AAH+/w","bytesKey":"b")", true,
            R"({"b":{"bytes":[0,1,254,255],"subtype":null}})" },
        { "a member named bytes inside the payload is an argument", R"("cmd":"plugin:echo|say","payload":{"n":1,"bytes":"AA=="})",
            true, R"({"n":1,"bytes":"AA=="})" },
        { "a byte body given twice", R"("cmd":"plugin:echo|say","payload":{},"bytes":"AA==","bytes":"AQ==","bytesKey":"b")", false,
            "the call's message names its byte body twice" },
        { "bytes with a stray character", R"("cmd":"plugin:echo|say","payload":{},"bytes":"AA=A","bytesKey":"b")", false,
            "the call's byte body is not valid base64" },
        { "bytes named beside no object", R"("cmd":"bytes","payload":[1],"bytes":"AA==","bytesKey":"b")", false,
            "the call's byte body names no argument of an object payload" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = t.driver().invoke_text("main", c.members, std::chrono::seconds(5));
        EXPECT_EQ(reply.ok, c.ok) << reply.value.dump();
        if (c.ok) {
            // Compared as parsed values, so the spelling does not matter: an escaped surrogate
            // pair equals the character itself.
            EXPECT_EQ(reply.value, Json::parse(c.expected));
        } else {
            ASSERT_TRUE(reply.value.is_string());
            // Only the start is compared, because the invalid JSON case goes on with the parser's
            // own description.
            EXPECT_TRUE(reply.value.get<std::string>().starts_with(c.expected)) << reply.value.dump();
        }
    }
    // The program goes on answering.
    EXPECT_EQ(t.driver().invoke("main", "add", { { "a", 1 }, { "b", 1 } }).value, 2);
}

// Long texts and byte bodies travel outside the JSON header. The rows first show how they are
// joined to the arguments, then each way in which header and attachment can disagree.
TEST(Invoke, LongArgumentsBesideTheJsonArriveAsArgumentsOrAreAnswered)
{
    TestApp t(program_commands);
    using runtime::Bytes;
    using runtime::MessageBody;
    // A binary argument as the echo's JSON reply writes it.
    auto binary = [](Bytes bytes) { return Json { { "bytes", Json(bytes) }, { "subtype", nullptr } }; };
    struct Case {
        char const* name;
        // The header ends at the first newline and everything after it is the text, later newlines
        // included. With "textKey" set to "t", a header followed by "\nline one\nline two" gives t
        // the value "line one\nline two". A newline with nothing after it is an empty text, while
        // no newline at all means that no text was carried.
        std::string rest; // what follows the id: the header's other members, its end, any text
        // Empty when no body is sent. Otherwise it holds the bytes, or the error the transport
        // met, which is then appended to the rejection as in "did not arrive: it was sent twice".
        // The header's "body" member announces the size, which must match exactly: 4 bytes against
        // an announced 5 are refused, and so are 2 against 1.
        std::optional<MessageBody> body;
        bool ok;
        // Rows that expect a rejection put nullptr here, and it is not compared.
        Json expected;        // the reply when ok
        char const* rejected; // else the start of the rejection
    } const cases[] = {
        { "a text after the header, newlines and all", "\"cmd\":\"plugin:echo|say\",\"payload\":{\"n\":1},\"textKey\":\"t\"}\nline one\nline two",
            std::nullopt, true, Json { { "n", 1 }, { "t", "line one\nline two" } }, "" },
        { "an empty text", "\"cmd\":\"plugin:echo|say\",\"payload\":{},\"textKey\":\"t\"}\n", std::nullopt, true,
            Json { { "t", "" } }, "" },
        { "a text is not JSON: quotes, escapes and all characters stay", "\"cmd\":\"plugin:echo|say\",\"textKey\":\"t\"}\na\"b\\u0041\\ ü😀",
            std::nullopt, true, Json { { "t", "a\"b\\u0041\\ ü😀" } }, "" },
        { "a byte body beside the arguments", R"("cmd":"plugin:echo|say","payload":{"n":1},"bytesKey":"b","body":4})",
            MessageBody(Bytes { 0, 1, 254, 255 }), true, Json { { "n", 1 }, { "b", binary({ 0, 1, 254, 255 }) } }, "" },
        { "a byte body as the whole payload", R"("cmd":"bytes","body":3})", MessageBody(Bytes { 1, 2, 3 }), true, Json { 1, 2, 3 }, "" },
        { "an empty byte body", R"("cmd":"plugin:echo|say","payload":{},"bytesKey":"b","body":0})", MessageBody(Bytes {}), true,
            Json { { "b", binary({}) } }, "" },
        { "a byte body and a text together", "\"cmd\":\"plugin:echo|say\",\"payload\":{},\"bytesKey\":\"b\",\"body\":1,\"textKey\":\"t\"}\nhi",
            MessageBody(Bytes { 7 }), true, Json { { "b", binary({ 7 }) }, { "t", "hi" } }, "" },

        { "a header that is not JSON", "\"cmd\":\"plugin:echo|say\",\"payload\":{}\ntext", std::nullopt, false, nullptr,
            "the call's message is not valid JSON: " },
        { "a text that no argument takes", "\"cmd\":\"plugin:echo|say\",\"payload\":{}}\ntext", std::nullopt, false, nullptr,
            "the call's message carries a text after its header but names no argument for it" },
        { "a text argument named but none carried", R"("cmd":"plugin:echo|say","payload":{},"textKey":"t"})", std::nullopt, false,
            nullptr, "the call's message names a text argument but carries none" },
        { "a text argument named by a number", "\"cmd\":\"plugin:echo|say\",\"payload\":{},\"textKey\":5}\nx", std::nullopt, false,
            nullptr, "the call's message carries a text after its header but names no argument for it" },
        { "a text argument also in the payload", "\"cmd\":\"plugin:echo|say\",\"payload\":{\"t\":1},\"textKey\":\"t\"}\nx",
            std::nullopt, false, nullptr, "the call's message names the argument \"t\" twice" },
        { "a text argument and the byte body under one name",
            "\"cmd\":\"plugin:echo|say\",\"payload\":{},\"bytesKey\":\"t\",\"body\":1,\"textKey\":\"t\"}\nx", MessageBody(Bytes { 7 }),
            false, nullptr, "the call's message names the argument \"t\" twice" },
        { "a text beside a payload that is no object", "\"cmd\":\"plugin:echo|say\",\"payload\":[1],\"textKey\":\"t\"}\nx",
            std::nullopt, false, nullptr, "the call's text names no argument of an object payload" },
        { "a text that is not UTF-8", "\"cmd\":\"plugin:echo|say\",\"payload\":{},\"textKey\":\"t\"}\nab\xff", std::nullopt, false,
            nullptr, "the call's text argument is not valid UTF-8" },
        { "a byte body named twice: inline and beside", R"("cmd":"plugin:echo|say","payload":{},"bytes":"AA==","bytesKey":"b","body":1})",
            MessageBody(Bytes { 0 }), false, nullptr, "the call's message names its byte body twice" },
        { "a byte body the message does not name", R"("cmd":"plugin:echo|say","payload":{}})", MessageBody(Bytes { 1 }), false,
            nullptr, "the call's message does not name the byte body that came with it" },
        { "a byte body named but never sent", R"("cmd":"plugin:echo|say","payload":{},"bytesKey":"b","body":1})", std::nullopt, false,
            nullptr, "the call's byte body did not arrive" },
        { "a byte body the transport could not take", R"("cmd":"plugin:echo|say","payload":{},"bytesKey":"b","body":1})",
            MessageBody(runtime::fail("it was sent twice")), false, nullptr, "the call's byte body did not arrive: it was sent twice" },
        { "a byte body shorter than announced", R"("cmd":"plugin:echo|say","payload":{},"bytesKey":"b","body":5})",
            MessageBody(Bytes { 1, 2, 3, 4 }), false, nullptr, "the call's byte body has 4 bytes, not the 5 its message announces" },
        { "a byte body longer than announced", R"("cmd":"bytes","body":1})", MessageBody(Bytes { 1, 2 }), false, nullptr,
            "the call's byte body has 2 bytes, not the 1 its message announces" },
        { "a byte body's size as text", R"("cmd":"bytes","body":"2"})", MessageBody(Bytes { 1, 2 }), false, nullptr,
            "the call's message gives no size for its byte body" },
        { "a byte body named beside no object", R"("cmd":"bytes","payload":[1],"bytesKey":"b","body":1})", MessageBody(Bytes { 1 }),
            false, nullptr, "the call's byte body names no argument of an object payload" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = t.driver().invoke_message("main", c.rest, c.body, std::chrono::seconds(5));
        EXPECT_EQ(reply.ok, c.ok) << reply.value.dump();
        if (c.ok) {
            // Bytes merged into an argument come back as an object with "bytes" and "subtype",
            // while a body that is the whole payload comes back from "bytes" as a plain array.
            EXPECT_EQ(reply.value, c.expected);
        } else {
            ASSERT_TRUE(reply.value.is_string());
            // A prefix is enough, since the header that is not JSON is rejected with the parser's
            // position and reason added.
            EXPECT_TRUE(reply.value.get<std::string>().starts_with(c.rejected)) << reply.value.dump();
        }
    }
}

// A JSON object value holds one member per key, so the earlier values of a repeated key are kept
// beside it in call.repeated, from where a handler can still read them in text order.
TEST(Invoke, RepeatedKeysOfThePayloadTravelWithTheCall)
{
    std::vector<std::pair<std::string, Json>> seen;
    // Starts as true, so the final check also fails if the handler never runs.
    bool outside_kept = true;
    TestApp t([&](runtime::Builder& b) {
        b.invoke_handler([&](runtime::App const&, runtime::Invoke& call) {
            auto const& config = call.json()->at("config");
            // A null result means that no repeats are recorded for this object. In that case seen
            // stays empty and the comparison below fails.
            if (auto const* members = runtime::repeats_of(call.repeated, config))
                for (auto const& member : *members)
                    seen.emplace_back(member.key, runtime::member_value(config, member));
            // The message repeats a key in two objects, the stray "x" and "config". Only the one
            // inside the payload may remain, so the count must be 1 and not 2.
            outside_kept = call.repeated.size() != 1;
            call.responder.resolve(*call.json());
            return true;
        });
    });
    auto reply = t.driver().invoke_text("main",
        R"("cmd":"x","x":{"y":1,"y":2},"payload":{"config":{"theme":"a","zoom":1,"theme":"b"}})");
    ASSERT_TRUE(reply.ok);
    // The value keeps one member per key, the last value given.
    EXPECT_EQ(reply.value, (Json { { "config", { { "theme", "b" }, { "zoom", 1 } } } }));
    // The list covers the whole object and not just the repeated key: "zoom" stands between the
    // two "theme" members, and the first of these still has its own value "a".
    std::vector<std::pair<std::string, Json>> const expected { { "theme", "a" }, { "zoom", 1 }, { "theme", "b" } };
    EXPECT_EQ(seen, expected);
    // The repeats of the message outside the payload go with the message.
    EXPECT_FALSE(outside_kept);
}

TEST(Responder, SettlesExactlyOnceFromAnyThread)
{
    // Atomic, because the callback runs on whichever of the threads settles first.
    std::atomic<int> settled { 0 };
    bool last_ok = false;
    {
        // The inner block destroys the responder before the count is read, so a further settlement
        // on destruction would be counted too.
        runtime::Responder responder([&](bool ok, Json) {
            ++settled;
            last_ok = ok;
        });
        std::vector<std::thread> threads;
        // Each thread owns a copy; odd numbers resolve and even ones reject. Which of them wins is
        // left open, so the test checks the count and not the outcome.
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([responder, i] { i % 2 ? responder.resolve(i) : responder.reject("no"); });
        for (auto& thread : threads)
            thread.join();
        // Only the copies in the threads were used, yet the original reports the settlement, so
        // all of them share one state.
        EXPECT_TRUE(responder.settled());
    }
    EXPECT_EQ(settled, 1);

    settled = 0;
    {
        runtime::Responder dropped([&](bool ok, Json) {
            ++settled;
            last_ok = ok;
        });
        // Neither of the two is ever answered. After both are gone the callback must have run once
        // in total, not once per copy, and with ok set to false.
        auto copy = dropped;
        EXPECT_FALSE(copy.settled());
    }
    EXPECT_EQ(settled, 1);
    EXPECT_FALSE(last_ok);
}
