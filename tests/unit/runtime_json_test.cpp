// The one parser of text from outside, as every reader meets it: nothing may follow the
// value, a NUL byte included; a key given many times costs no more than the text's length,
// in time and in memory, however deep such objects nest; and a value quoted in an error is
// an excerpt.

#include "config/app_config.hpp"
#include "cookie_manager/cookie_file_text.hpp"
#include "core/bridge_message.hpp"
#include "system/hand_over_frame.hpp"

#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <malloc.h>

using runtime::Json;

namespace {

std::string valid_settings()
{
    return *velk::app_config_file_text(velk::default_config());
}

std::string hand_over_body()
{
    return R"({"argv":["/usr/bin/velk","velk-qv-desktop://x"],"cwd":"/"})";
}

// Whether each reader takes the text: the settings file, the cookie file, a bridge
// message and the body of a hand-over frame.
struct Reader {
    char const* name;
    std::function<std::optional<std::string>(std::string const&)> refusal; // none: accepted
};

std::vector<Reader> readers()
{
    return {
        { "settings file",
            [](std::string const& text) -> std::optional<std::string> {
                auto read = velk::parse_app_config_text(text);
                return read ? std::nullopt : std::optional(read.error());
            } },
        { "cookie file",
            [](std::string const& text) -> std::optional<std::string> {
                auto read = velk::parse_cookie_file_text(text);
                return read ? std::nullopt : std::optional(read.error());
            } },
        { "bridge message",
            [](std::string const& text) -> std::optional<std::string> {
                auto read = runtime::read_bridge_message(text);
                if (auto const* unreadable = std::get_if<runtime::UnreadableMessage>(&read))
                    return unreadable->reason;
                return std::nullopt;
            } },
        { "hand-over frame",
            [](std::string const& text) -> std::optional<std::string> {
                auto read = runtime::system::parse_hand_over(text);
                return read ? std::nullopt : std::optional(read.error());
            } },
    };
}

std::string valid_text_for(std::string_view reader)
{
    if (reader == "settings file")
        return valid_settings();
    if (reader == "cookie file")
        return R"([{"name":"a","value":"b","secure":true,"http_only":false}])";
    if (reader == "bridge message")
        return R"({"id":1,"cmd":"get_app_config","payload":{}})";
    return hand_over_body();
}

// The heap in use: small blocks and large (mapped) ones alike.
std::size_t heap_in_use()
{
    auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

TEST(JsonText, NothingMayFollowTheValueANulByteIncluded)
{
    struct Case {
        char const* name;
        std::string after;
    };
    Case const cases[] = {
        { "a NUL and garbage", std::string("\0 anything", 10) },
        { "a NUL alone", std::string(1, '\0') },
        { "white space, then a NUL", std::string(" \t\0", 3) },
        { "garbage without a NUL", " anything" },
    };
    for (auto const& reader : readers()) {
        SCOPED_TRACE(reader.name);
        auto const valid = valid_text_for(reader.name);
        ASSERT_EQ(reader.refusal(valid), std::nullopt);
        EXPECT_EQ(reader.refusal(valid + " \t"), std::nullopt);
        for (auto const& test : cases) {
            SCOPED_TRACE(test.name);
            EXPECT_NE(reader.refusal(valid + test.after), std::nullopt);
        }
    }
    // The parser says where, as it does for any other character after the value.
    EXPECT_EQ(runtime::parse_json(std::string("{}\0x", 4)).error(),
        "parse error at line 1, column 3: syntax error while parsing value - unexpected NUL byte; expected end of input");
    EXPECT_EQ(runtime::parse_json(std::string("[1,\n2]\n \0", 9)).error(),
        "parse error at line 3, column 2: syntax error while parsing value - unexpected NUL byte; expected end of input");
    EXPECT_EQ(velk::parse_app_config_text(valid_settings() + std::string("\0x", 2)).error(),
        "parse error at line 13, column 2: syntax error while parsing value - unexpected NUL byte; expected end of input");
}

// Half a million keys, each then given again: read linearly this is a fraction of a second;
// a reader that looks a repeated key up among the members it holds takes half an hour, far
// past the test's time limit. The record's own keys come last, so the reader walks all.
TEST(JsonText, RepeatedKeysCostNoMoreThanTheTextsLength)
{
    constexpr std::size_t keys = 1 << 19;
    std::string members;
    members.reserve(keys * 24);
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < keys; ++i)
            members += fmt::format("\"k{:x}\":0,", i);
    auto text = valid_settings();
    text.insert(1, members);

    auto document = runtime::parse_json_document(text);
    ASSERT_TRUE(document.has_value()) << document.error();
    EXPECT_EQ(document->value.size(), keys + 11);
    ASSERT_EQ(document->first_repeated_key, std::optional<std::string>("k0"));
    // Repeats of keys that are no field are skipped, as any unknown key.
    auto config = velk::parse_app_config_text(text);
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(*config, velk::default_config());
    // A field given twice is refused with the reader's own text.
    EXPECT_EQ(velk::parse_app_config_text(text.substr(0, text.size() - 1) + ",\"theme\":\"dark\"}").error(),
        "duplicate field `theme`");

    // The cookie reader too, over one object of as many distinct keys.
    std::string cookie = R"([{"name":"a","value":"b","secure":true,"http_only":false,)";
    for (std::size_t i = 0; i < keys; ++i)
        cookie += fmt::format("\"k{:x}\":0,", i);
    cookie.back() = '}';
    cookie += ']';
    auto cookies = velk::parse_cookie_file_text(cookie);
    ASSERT_TRUE(cookies.has_value()) << cookies.error();
    EXPECT_EQ(cookies->size(), 1u);
}

// Objects nested inside one another, each giving its key twice, around one long string:
// every value of the text is held once, not once per enclosing object.
TEST(JsonText, RepeatedKeysInNestedObjectsHoldEachValueOnce)
{
    constexpr int depth = 64;
    std::string const long_text(1 << 20, 'x');
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += R"({"k":0,"k":)";
    text += '"' + long_text + '"';
    text += std::string(depth, '}');

    auto before = heap_in_use();
    auto document = runtime::parse_json_document(text);
    ASSERT_TRUE(document.has_value()) << document.error();
    auto held = heap_in_use() - before;
    EXPECT_LT(held, 4 * text.size());

    // The members in text order are still there for the readers.
    auto const* members = runtime::repeats_of(document->repeated, document->value);
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ(runtime::member_value(document->value, (*members)[0]), Json(0));
    EXPECT_TRUE(runtime::member_value(document->value, (*members)[1]).is_object());
    EXPECT_EQ(document->repeated.size(), std::size_t(depth));
}

TEST(JsonText, AValueQuotedInAnErrorIsAnExcerpt)
{
    std::string const long_text(100000, 'v');
    auto described = runtime::describe_json_value(Json(long_text));
    EXPECT_EQ(described, "string \"" + std::string(80, 'v') + "...\"");
    // Cut at a character boundary.
    auto accented = std::string(79, 'a') + "é" + std::string(100, 'b');
    EXPECT_EQ(runtime::describe_json_value(Json(accented)), "string \"" + std::string(79, 'a') + "...\"");
    EXPECT_EQ(runtime::describe_json_value(Json(std::string(80, 'c'))), "string \"" + std::string(80, 'c') + "\"");

    auto text = valid_settings();
    auto zoom = text.find("1.0");
    auto wrong = text.substr(0, zoom) + "\"" + long_text + "\"" + text.substr(zoom + 3);
    EXPECT_EQ(velk::parse_app_config_text(wrong).error(),
        "invalid type: string \"" + std::string(80, 'v') + "...\", expected f64");

    // The parser's own messages quote what they read: a long string is cut as well.
    auto unterminated = runtime::parse_json("[\"" + long_text + "\x01\"]");
    ASSERT_FALSE(unterminated.has_value());
    EXPECT_LT(unterminated.error().size(), 300u) << unterminated.error().substr(0, 400);
    EXPECT_NE(unterminated.error().find("control character U+0001"), std::string::npos) << unterminated.error().substr(0, 400);
}
