/*
 * Checks how tabs and window options are turned to and from JSON, with two opposite ways of
 * treating bad input. A tab is read strictly: the reader accepts an object or an array, and the
 * first fault comes back as an error whose exact text is compared. Window options are read
 * leniently: a value of the wrong type leaves the default in place and no error is reported. The
 * tab tests share one sample whose optional fields are unset, so that the written, full and sparse
 * forms can all be compared with the same value.
 */
#include "window_manager/tab_config.hpp"
#include "window_manager/window_options.hpp"

#include <gtest/gtest.h>

namespace {

using runtime::Json;
using velk::TabConfig;

// The values are given by position and must follow the order of the struct's fields. The two
// std::nullopt are current_url and is_right_pane.
TabConfig sample_tab()
{
    return TabConfig { "tab_1", "Docs", "https://x.example/", std::nullopt, true, "main", std::nullopt };
}

// The comparison is on the text, so the order of the keys counts as well as their values. An unset
// optional field is written as null and not left out.
TEST(TabConfigJson, WritesSevenKeysInDeclarationOrder)
{
    auto tab = sample_tab();
    EXPECT_EQ(runtime::to_json_text(velk::tab_config_to_json(tab)),
        R"({"id":"tab_1","title":"Docs","url":"https://x.example/","current_url":null,"active":true,"window_id":"main","is_right_pane":null})");
    tab.current_url = "https://x.example/a";
    tab.is_right_pane = false;
    EXPECT_EQ(runtime::to_json_text(velk::tab_config_to_json(tab)),
        R"({"id":"tab_1","title":"Docs","url":"https://x.example/","current_url":"https://x.example/a","active":true,"window_id":"main","is_right_pane":false})");
}

TEST(TabConfigJson, ReadsObjectAndArrayForms)
{
    auto written = velk::tab_config_to_json(sample_tab());
    auto from_object = velk::tab_config_from_json(written);
    ASSERT_TRUE(from_object) << from_object.error();
    EXPECT_EQ(*from_object, sample_tab());

    // The array has no keys: each value is known by its place, in the same order in which the
    // object form is written.
    auto from_array = velk::tab_config_from_json(
        Json::parse(R"(["tab_1","Docs","https://x.example/",null,true,"main",null])"));
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(*from_array, sample_tab());

    // Optional fields may be missing, unknown keys are ignored.
    auto sparse = velk::tab_config_from_json(Json::parse(
        R"({"extra":1,"id":"tab_1","title":"Docs","url":"https://x.example/","active":true,"window_id":"main"})"));
    ASSERT_TRUE(sparse) << sparse.error();
    EXPECT_EQ(*sparse, sample_tab());

    // Both optional fields are set here, which the sample never does, and an empty title is
    // accepted.
    auto right = velk::tab_config_from_json(Json::parse(
        R"({"id":"t","title":"","url":"u","current_url":"c","active":false,"window_id":"w","is_right_pane":true})"));
    ASSERT_TRUE(right) << right.error();
    EXPECT_EQ(right->current_url, "c");
    EXPECT_EQ(right->is_right_pane, true);
}

TEST(TabConfigJson, ReportsTheReadersTexts)
{
    struct Case {
        char const* input;
        char const* error;
    };
    // In the array form even an optional field must have its place: three elements stop short of
    // current_url and give "invalid length 3", while an object may leave that key out. Null is
    // likewise fine for the optional fields but a type error for active.
    Case const cases[] {
        { R"(["a","b","c"])", "invalid length 3, expected struct TabConfig with 7 elements" },
        { R"([])", "invalid length 0, expected struct TabConfig with 7 elements" },
        { R"(["a","b","c",null,true,"w",null,1])", "invalid length 8, expected fewer elements in array" },
        { R"(["a","b","c",null,"yes","w",null])", "invalid type: string \"yes\", expected a boolean" },
        { R"({"title":"b","url":"c","active":true,"window_id":"w"})", "missing field `id`" },
        { R"({"id":"a","title":"b","url":"c","window_id":"w"})", "missing field `active`" },
        { R"({"id":1,"title":"b","url":"c","active":true,"window_id":"w"})", "invalid type: integer `1`, expected a string" },
        // The first faulty field in the object's own order wins over a missing field.
        { R"({"active":null,"title":2})", "invalid type: null, expected a boolean" },
        { R"({"id":"a","title":"b","url":"c","active":true,"window_id":"w","is_right_pane":"no"})", "invalid type: string \"no\", expected a boolean" },
        { R"({"id":"a","title":"b","url":"c","active":true,"window_id":"w","current_url":1.5})", "invalid type: floating point `1.5`, expected a string" },
        { R"("tab")", "invalid type: string \"tab\", expected struct TabConfig" },
        { R"(null)", "invalid type: null, expected struct TabConfig" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto read = velk::tab_config_from_json(Json::parse(c.input));
        // Reading must have failed before error() is asked for; a row that is read after all ends
        // the whole test here.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(WindowOptionsJson, UsesOnlyValuesOfTheAcceptedType)
{
    struct Case {
        char const* window_type;
        char const* options; // nullptr: argument absent
        velk::WindowOptions expected;
    };
    velk::WindowOptions const defaults;
    // Width and height must be whole numbers of zero or more: 0 is kept, while -1, 800.5 and "900"
    // give way to the default. Options that are no object are passed over altogether. Only the
    // exact type "main" turns full screen on by itself, and an explicit false still wins; "mainly"
    // gets the plain defaults.
    Case const cases[] {
        { "detached", nullptr, defaults },
        { "detached", "[1,2]", defaults },
        { "detached", R"("wide")", defaults },
        { "detached", R"({"width":800.5,"height":-1})", defaults },
        { "detached", R"({"width":"900","url":5,"title":null,"fullscreen":"yes"})", defaults },
        { "detached", R"({"url":"/window","title":"Docs","width":640,"height":0})", { "/window", "Docs", 640, 0, false } },
        { "main", nullptr, { "/", "VELK QV", 1200, 800, true } },
        { "main", R"({"fullscreen":false})", defaults },
        { "mainly", nullptr, defaults },
        { "detached", R"({"fullscreen":true})", { "/", "VELK QV", 1200, 800, true } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.window_type) + " " + (c.options ? c.options : "absent"));
        // An absent argument is passed as a null pointer, not as a JSON null, so parsed is only a
        // placeholder in that case.
        Json parsed = c.options ? Json::parse(c.options) : Json();
        auto read = velk::window_options_from_json(c.window_type, c.options ? &parsed : nullptr);
        EXPECT_EQ(read.url, c.expected.url);
        EXPECT_EQ(read.title, c.expected.title);
        EXPECT_EQ(read.width, c.expected.width);
        EXPECT_EQ(read.height, c.expected.height);
        EXPECT_EQ(read.fullscreen, c.expected.fullscreen);
    }
}

} // namespace
