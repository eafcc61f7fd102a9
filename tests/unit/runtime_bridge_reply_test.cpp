// The reply texts of bridge calls: text values after the header as they are, everything
// else as JSON, and both read back to the value the page gets.

#include "core/bridge_reply.hpp"

#include <gtest/gtest.h>

using runtime::Json;

// Each case runs through both halves of the format: reply_text writes the message, then
// read_page_message must give back the value. The text path puts a small header, a newline and the
// raw text; the JSON path puts the value inside the header object.
TEST(BridgeReply, TextsGoAsTheyAreAndEverythingElseAsJson)
{
    struct Case {
        char const* name;
        bool ok;
        Json value;
        std::string text;
        Json read_back;
    };
    // The byte C3 opens a two-byte UTF-8 sequence that has no second byte here. Such text leaves
    // the raw path and comes back with U+FFFD (EF BF BD) in place of the broken byte, so this case
    // does not round-trip exactly.
    std::string const invalid = "caf\xC3";
    Case const cases[] = {
        { "text", true, "line one\nline \"two\" \u2028", "{\"kind\":\"reply\",\"id\":7,\"ok\":true,\"text\":true}\nline one\nline \"two\" \u2028",
            "line one\nline \"two\" \u2028" },
        { "empty text", true, "", "{\"kind\":\"reply\",\"id\":7,\"ok\":true,\"text\":true}\n", "" },
        { "refusal", false, "Command x not found", "{\"kind\":\"reply\",\"id\":7,\"ok\":false,\"text\":true}\nCommand x not found",
            "Command x not found" },
        { "text with NUL", true, std::string("a\0b", 3), "{\"kind\":\"reply\",\"id\":7,\"ok\":true,\"value\":\"a\\u0000b\"}",
            std::string("a\0b", 3) },
        { "invalid UTF-8", true, invalid, "{\"kind\":\"reply\",\"id\":7,\"ok\":true,\"value\":\"caf\xEF\xBF\xBD\"}", "caf\xEF\xBF\xBD" },
        { "object", true, Json { { "a", "x\ny" } }, "{\"kind\":\"reply\",\"id\":7,\"ok\":true,\"value\":{\"a\":\"x\\ny\"}}",
            Json { { "a", "x\ny" } } },
        { "null", true, nullptr, "{\"kind\":\"reply\",\"id\":7,\"ok\":true,\"value\":null}", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const text = runtime::reply_text(7, c.ok, c.value);
        EXPECT_EQ(text, c.text);
        auto const message = runtime::read_page_message(text);
        ASSERT_TRUE(message);
        // The reader hides which form was used: the `text` flag is gone and `value` is filled in
        // either way.
        EXPECT_EQ(*message, (Json { { "kind", "reply" }, { "id", 7 }, { "ok", c.ok }, { "value", c.read_back } }));
    }
}

TEST(BridgeReply, StandInsReadOnlyWhatTheNativeSideWrites)
{
    EXPECT_TRUE(runtime::read_page_message(R"({"kind":"event","handler":1,"event":"e","id":2,"payload":[1]})"));
    // The last text would be valid as plain JSON, where a newline is mere whitespace, but it is
    // refused all the same: a newline may stand only between a header with the text flag and its
    // text.
    for (std::string_view text : { "", "not json", "[1]", "{\"kind\":\"reply\",\"id\":1}\nno text flag", "{\"kind\":\"reply\"\n}" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(runtime::read_page_message(text));
    }
}
