// The settings record's reader and writer: fallbacks, errors, both input forms and the
// exact text of the settings file.

#include "config/app_config.hpp"
#include "runtime/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <variant>

using runtime::Json;
using velk::AppConfig;

namespace {

// Starts from the default record passed through the writer, so all eleven keys are present, the
// optional texts as null. Cases can then erase or overwrite one key and know that nothing else is
// wrong with the record.
Json full_record()
{
    return velk::app_config_to_json(velk::default_config());
}

// Builds a fresh record on each call before applying the change, so no case can affect another.
Json with(std::function<void(Json&)> change)
{
    auto json = full_record();
    change(json);
    return json;
}

// Builds the expected record from the defaults, so a case names just the fields that differ from
// them. A fallback that is not the default has to be spelled out: a missing appVersion reads as
// "0.0.0", while the default record holds "0.5.1".
AppConfig config_with(std::function<void(AppConfig&)> change)
{
    auto config = velk::default_config();
    change(config);
    return config;
}

using Expected = std::variant<AppConfig, std::string>;

// The input is kept as raw text because a parsed value could not express duplicate keys or
// trailing white space. The alternative held by expected decides the outcome: a record means the
// read must succeed, a string is the whole error message.
struct ReadCase {
    char const* name;
    std::string text;
    Expected expected;
};

// The ASSERT lines guard the access to error() or the value that follows. A failing ASSERT returns
// from this helper only, so the caller's loop still goes on to the next case.
void expect_read(runtime::Result<AppConfig> const& result, Expected const& expected)
{
    if (auto const* error = std::get_if<std::string>(&expected)) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *error);
    } else {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, std::get<AppConfig>(expected));
    }
}

std::vector<ReadCase> read_cases()
{
    auto text = [](Json const& json) { return json.dump(); };
    auto erase = [&](char const* key) { return text(with([key](Json& j) { j.erase(key); })); };
    // Assigns to a key the full record already has, so the value is replaced and no key is added.
    // The inner lambda copies key and value.
    auto set = [&](char const* key, Json value) { return text(with([key, value](Json& j) { j[key] = value; })); };
    // Several cases fix which problem wins when a text has more than one. Duplicates and wrong
    // types are reported as they are met: {"theme":5,"theme":"b"} stops at the 5, and a repeated
    // theme is named even though keepRunning is missing too. Missing fields are judged in table
    // order, so theme is named before language although language was erased first.
    return {
        { "full record", text(full_record()), velk::default_config() },
        { "appVersion missing reads as 0.0.0", erase("appVersion"), config_with([](AppConfig& c) { c.app_version = "0.0.0"; }) },
        { "startMaximized missing reads as true",
            text(with([](Json& j) { j.erase("startMaximized"); j["keepRunning"] = false; })),
            config_with([](AppConfig& c) { c.keep_running = false; }) },
        { "optional texts missing read as null",
            text(Json { { "openOnStartup", false }, { "keepRunning", true }, { "theme", "dark" }, { "zoomLevel", 1.5 },
                { "notificationsEnabled", false }, { "language", "en" } }),
            config_with([](AppConfig& c) {
                // The input also lacks startMaximized, but its fallback is true, the same as the
                // default, so it needs no line here. The three optional texts likewise stay null.
                c.app_version = "0.0.0";
                c.open_on_startup = false;
                c.theme = "dark";
                c.zoom_level = 1.5;
                c.notifications_enabled = false;
                c.language = "en";
            }) },
        { "optional texts given", text(with([](Json& j) {
             j["environmentUrl"] = "https://env";
             j["lastOpenedUrl"] = "";
             j["updateReminderDismissedAt"] = "2024-01-01";
         })),
            config_with([](AppConfig& c) {
                c.environment_url = "https://env";
                // An empty text is a value of its own and must not be turned into null.
                c.last_opened_url = "";
                c.update_reminder_dismissed_at = "2024-01-01";
            }) },
        { "openOnStartup missing", erase("openOnStartup"), std::string("missing field `openOnStartup`") },
        { "keepRunning missing", erase("keepRunning"), std::string("missing field `keepRunning`") },
        { "theme missing", erase("theme"), std::string("missing field `theme`") },
        { "zoomLevel missing", erase("zoomLevel"), std::string("missing field `zoomLevel`") },
        { "notificationsEnabled missing", erase("notificationsEnabled"), std::string("missing field `notificationsEnabled`") },
        { "language missing", erase("language"), std::string("missing field `language`") },
        { "the first missing field in table order is named",
            text(with([](Json& j) { j.erase("language"); j.erase("theme"); })), std::string("missing field `theme`") },
        { "null theme", set("theme", nullptr), std::string("invalid type: null, expected a string") },
        { "null appVersion", set("appVersion", nullptr), std::string("invalid type: null, expected a string") },
        { "null openOnStartup", set("openOnStartup", nullptr), std::string("invalid type: null, expected a boolean") },
        { "null zoomLevel", set("zoomLevel", nullptr), std::string("invalid type: null, expected f64") },
        { "boolean as string", set("openOnStartup", "true"), std::string("invalid type: string \"true\", expected a boolean") },
        { "boolean as integer", set("keepRunning", 1), std::string("invalid type: integer `1`, expected a boolean") },
        { "number as string", set("zoomLevel", "1.0"), std::string("invalid type: string \"1.0\", expected f64") },
        { "text as negative integer", set("theme", -3), std::string("invalid type: integer `-3`, expected a string") },
        { "optional text as float", set("environmentUrl", 1.5), std::string("invalid type: floating point `1.5`, expected a string") },
        { "text as sequence", set("language", Json::array()), std::string("invalid type: sequence, expected a string") },
        { "boolean as map", set("notificationsEnabled", Json::object()), std::string("invalid type: map, expected a boolean") },
        { "escaped string in message", set("startMaximized", "a\"b\\c\n"),
            std::string("invalid type: string \"a\\\"b\\\\c\\n\", expected a boolean") },
        { "whole zoomLevel reads as a number", set("zoomLevel", 2), config_with([](AppConfig& c) { c.zoom_level = 2.0; }) },
        { "unknown and differently cased keys are skipped",
            text(with([](Json& j) { j["Theme"] = 5; j["extra"] = Json::object({ { "a", Json::array({ 1, 2 }) } }); })),
            velk::default_config() },
        { "duplicate known key", R"({"theme":"a","openOnStartup":true,"theme":"b"})", std::string("duplicate field `theme`") },
        { "type error before a later duplicate", R"({"theme":5,"theme":"b"})",
            std::string("invalid type: integer `5`, expected a string") },
        { "duplicate unknown key is skipped",
            R"({"x":1,"x":2,"openOnStartup":true,"keepRunning":true,"theme":"t","zoomLevel":1,"notificationsEnabled":true,"language":"nl"})",
            config_with([](AppConfig& c) { c.app_version = "0.0.0"; c.theme = "t"; }) },
        { "duplicate key inside a skipped value", R"({"x":{"a":1,"a":2},"openOnStartup":true,"keepRunning":true,"theme":"t","zoomLevel":1,"notificationsEnabled":true,"language":"nl"})",
            config_with([](AppConfig& c) { c.app_version = "0.0.0"; c.theme = "t"; }) },
        { "array of eleven values", R"(["0.4.0",false,false,true,"dark",1.25,true,null,"https://x","","2024"])",
            config_with([](AppConfig& c) {
                // Array elements are matched by position in the order of the file's keys: the
                // fourth value, true, is keepRunning, the eighth, null, is environmentUrl and the
                // ninth is lastOpenedUrl. Values equal to the defaults are not repeated here.
                c.app_version = "0.4.0";
                c.open_on_startup = false;
                c.start_maximized = false;
                c.theme = "dark";
                c.zoom_level = 1.25;
                c.last_opened_url = "https://x";
                // A required text may be empty; it is only null that the reader refuses for it.
                c.language = "";
                c.update_reminder_dismissed_at = "2024";
            }) },
        { "short array", R"(["0.5.1",true,true])", std::string("invalid length 3, expected struct AppConfig with 11 elements") },
        { "empty array", "[]", std::string("invalid length 0, expected struct AppConfig with 11 elements") },
        { "long array", R"(["0.5.1",true,true,true,"system",1,true,null,null,"nl",null,1])",
            std::string("invalid length 12, expected fewer elements in array") },
        { "array with a wrong element", R"(["0.5.1",true,"yes",true,"system",1,true,null,null,"nl",null])",
            std::string("invalid type: string \"yes\", expected a boolean") },
        { "string record", R"("settings")", std::string("invalid type: string \"settings\", expected struct AppConfig") },
        { "null record", "null", std::string("invalid type: null, expected struct AppConfig") },
        { "integer record", "7", std::string("invalid type: integer `7`, expected struct AppConfig") },
        { "trailing white space is accepted", text(full_record()) + " \n\t", velk::default_config() },
    };
}

} // namespace

// Runs each text through the file reader and, where possible, through the reader of parsed values,
// and expects the same record or message from both. The word "duplicate" in a case's name is what
// limits it to the file reader, so a new case with repeated keys must carry that word.
TEST(AppConfigReading, FileTextAndJsonFollowTheFieldTable)
{
    for (auto const& test : read_cases()) {
        SCOPED_TRACE(test.name);
        expect_read(velk::parse_app_config_text(test.text), test.expected);
        // A parsed value can hold no duplicate key, so only the file reader sees them.
        if (std::string_view(test.name).find("duplicate") == std::string_view::npos)
            expect_read(velk::app_config_from_json(Json::parse(test.text)), test.expected);
    }
}

TEST(AppConfigReading, ArrayWithNullLanguageIsRefused)
{
    // The length is right, so the error comes from the tenth element, language. The nulls in
    // places eight, nine and eleven are allowed because those texts are optional.
    auto result = velk::parse_app_config_text(R"(["0.5.1",true,true,true,"system",1,true,null,null,null,null])");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "invalid type: null, expected a string");
}

TEST(AppConfigReading, SyntaxErrorsAndTrailingTextCarryTheParserMessage)
{
    // The first three texts end too soon or lack a value; the last two have a complete object
    // followed by more text. Those objects also lack required fields, so expecting a parse error
    // shows that trailing text is reported ahead of a missing field.
    for (std::string text : { "", "{", R"({"theme": })", "{} {}", "{\"a\":1} x" }) {
        SCOPED_TRACE(text);
        auto result = velk::parse_app_config_text(text);
        ASSERT_FALSE(result.has_value());
        // Only a part of the message is compared, which leaves the parser free in the rest of its
        // wording. The next check requires that the message does not open with a bracketed prefix.
        EXPECT_NE(result.error().find("parse error"), std::string::npos) << result.error();
        EXPECT_NE(result.error().front(), '[') << result.error();
    }
}

TEST(AppConfigWriting, DefaultRecordHasTheExactFileText)
{
    auto text = velk::app_config_file_text(velk::default_config());
    ASSERT_TRUE(text.has_value());
    // The layout is compared to the byte: two spaces of indent, keys in table order, unset texts
    // written as null and not left out, a whole zoom level with ".0", and no line break after the
    // closing brace.
    EXPECT_EQ(*text,
        "{\n"
        "  \"appVersion\": \"0.5.1\",\n"
        "  \"openOnStartup\": true,\n"
        "  \"startMaximized\": true,\n"
        "  \"keepRunning\": true,\n"
        "  \"theme\": \"system\",\n"
        "  \"zoomLevel\": 1.0,\n"
        "  \"notificationsEnabled\": true,\n"
        "  \"environmentUrl\": null,\n"
        "  \"lastOpenedUrl\": null,\n"
        "  \"language\": \"nl\",\n"
        "  \"updateReminderDismissedAt\": null\n"
        "}");
}

TEST(AppConfigWriting, ZoomLevelIsWrittenInShortestFormWithNullForNonFinite)
{
    struct Case {
        double zoom;
        char const* line;
    };
    // The comma belongs to the expected text because it marks the end of the number. Without it,
    // "0.1" would also match a longer form such as 0.10000000000000001.
    Case const cases[] = {
        { 1.0, "\"zoomLevel\": 1.0," },
        { 1.25, "\"zoomLevel\": 1.25," },
        { 2, "\"zoomLevel\": 2.0," },
        { 0.1, "\"zoomLevel\": 0.1," },
        { std::nan(""), "\"zoomLevel\": null," },
        { std::numeric_limits<double>::infinity(), "\"zoomLevel\": null," },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.line);
        auto text = velk::app_config_file_text(config_with([&](AppConfig& c) { c.zoom_level = test.zoom; }));
        ASSERT_TRUE(text.has_value());
        EXPECT_NE(text->find(test.line), std::string::npos) << *text;
    }
}

TEST(AppConfigWriting, NonFiniteZoomReadsBackAsAnError)
{
    // JSON has no NaN, so the writer puts null and still succeeds. The zoom level is not optional,
    // so reading that text back fails as a whole and does not fall back to 1.0.
    auto text = velk::app_config_file_text(config_with([](AppConfig& c) { c.zoom_level = std::nan(""); }));
    ASSERT_TRUE(text.has_value());
    auto read = velk::parse_app_config_text(*text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "invalid type: null, expected f64");
    // The value must already be null in the JSON form itself, not a NaN that becomes null when it
    // is dumped.
    EXPECT_TRUE(velk::app_config_to_json(config_with([](AppConfig& c) { c.zoom_level = std::nan(""); }))["zoomLevel"].is_null());
}

TEST(AppConfigWriting, TextRoundTripsThroughTheReader)
{
    // The values are picked for what can get lost on the way: quotes, a backslash, characters
    // outside ASCII, a line break, a control character, and 1.1, which has no exact binary form
    // and returns equal only if enough digits are written.
    auto config = config_with([](AppConfig& c) {
        c.theme = "dark \"quoted\" \\ \u00e9\u4e2d";
        c.environment_url = "https://env.example/a?b=c\n";
        c.zoom_level = 1.1;
        c.update_reminder_dismissed_at = "\x01";
    });
    auto text = velk::app_config_file_text(config);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("\\u0001"), std::string::npos);
    EXPECT_NE(text->find("\u00e9\u4e2d"), std::string::npos);
    auto read = velk::parse_app_config_text(*text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, config);
}

TEST(AppConfigWriting, TextThatIsNotUtf8CannotBeSerialised)
{
    // The byte 0xff cannot occur in UTF-8. The writer must return an error for it, not replace the
    // byte or throw out of the call.
    auto text = velk::app_config_file_text(config_with([](AppConfig& c) { c.language = "\xff"; }));
    EXPECT_FALSE(text.has_value());
}

TEST(AppConfigWriting, JsonFormKeepsFileOrder)
{
    // Comparing the dumped text checks the order of the keys as well. An object that sorted its
    // keys would put environmentUrl second, right after appVersion.
    EXPECT_EQ(full_record().dump(),
        R"({"appVersion":"0.5.1","openOnStartup":true,"startMaximized":true,"keepRunning":true,"theme":"system",)"
        R"("zoomLevel":1.0,"notificationsEnabled":true,"environmentUrl":null,"lastOpenedUrl":null,"language":"nl",)"
        R"("updateReminderDismissedAt":null})");
}

TEST(ReaderText, NumbersAreShortestRoundTrip)
{
    struct Case {
        double value;
        char const* text;
    };
    // The values sit on both sides of the points where the notation changes: 1e15 is written out
    // with ".0" and 1e16 gets an exponent; 0.00001 is written out and 0.000001 becomes 1e-6.
    // Negative zero keeps its sign, which a comparison of numbers would not notice but one of
    // texts does.
    Case const cases[] = {
        { 0.0, "0.0" }, { -0.0, "-0.0" }, { 1.0, "1.0" }, { -2.0, "-2.0" }, { 1.25, "1.25" }, { 0.1, "0.1" },
        { 123456.789, "123456.789" }, { 1e15, "1000000000000000.0" }, { 1e16, "1e16" }, { 1.5e17, "1.5e17" },
        { 1e20, "1e20" }, { 0.001, "0.001" }, { 0.0001, "0.0001" }, { 0.00001, "0.00001" }, { 0.000001, "1e-6" }, { 1.5e-7, "1.5e-7" },
        { 5e-324, "5e-324" }, { 1.7976931348623157e308, "1.7976931348623157e308" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(runtime::format_json_double(test.value), test.text);
    }
}

TEST(ReaderText, QuotedTextEscapesQuotesBackslashesAndControls)
{
    struct Case {
        // A std::string, because the input may hold a zero byte. That case passes the length 1
        // explicitly; built from the bare literal, the string would end at the zero and be empty.
        std::string input;
        char const* quoted;
    };
    Case const cases[] = {
        { "plain", "\"plain\"" },
        { "a\"b", "\"a\\\"b\"" },
        { "back\\slash", "\"back\\\\slash\"" },
        { "\n\r\t", "\"\\n\\r\\t\"" },
        { std::string("\0", 1), "\"\\0\"" },
        { "\x1b\x7f", "\"\\u{1b}\\u{7f}\"" },
        { "\u00e9", "\"\u00e9\"" },
        { "it's", "\"it's\"" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.quoted);
        EXPECT_EQ(runtime::quoted_text(test.input), test.quoted);
    }
}
