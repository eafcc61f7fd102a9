// The tab script's template and how it is filled for one tab.

#include "webview/tab_script.hpp"
#include "webview/theme.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "config/app_config.hpp"
#include "config/config_store.hpp"

#include <gtest/gtest.h>

namespace {

// Counts the places where part stands in text, without overlaps: each search resumes behind the
// last hit, so "aa" is found once in "aaa". part must not be empty, or the search would never
// advance.
std::size_t count(std::string_view text, std::string_view part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace

TEST(TabScript, TemplateHoldsTheTenSectionsTheMarkerAndTheBuildsDomains)
{
    std::string_view script = velk::TAB_INJECTION_SCRIPT;
    // The newline and the two spaces tie the match to the start of a line, so the word section
    // elsewhere in the script does not count.
    EXPECT_EQ(count(script, "\n  section('"), 10u);
    EXPECT_EQ(count(script, "{CURRENT_THEME}"), 2u); // the constant, and the comment that names the rule
    EXPECT_GE(count(script, "{TAB_ID}"), 4u);
    EXPECT_NE(script.find("'__VELK_DESKTOP_INJECTED__'"), std::string_view::npos);
    // The comma and space after the first domain make the check fail for a list that holds that
    // domain alone.
    EXPECT_NE(script.find("const ALLOWED_DOMAINS = ['velk.example', "), std::string_view::npos);
    EXPECT_EQ(script.find("@VELK_"), std::string_view::npos);
}

TEST(TabScript, FillingReplacesEveryTabIdThenTheTheme)
{
    auto filled = velk::fill_tab_script("tab_1712345678901", "dark");
    ASSERT_TRUE(filled) << filled.error();
    EXPECT_EQ(filled->find("{TAB_ID}"), std::string::npos);
    EXPECT_EQ(filled->find("{CURRENT_THEME}"), std::string::npos);
    EXPECT_NE(filled->find("const TAB_ID = \"tab_1712345678901\";"), std::string::npos);
    EXPECT_NE(filled->find("{ webviewId: \"tab_1712345678901\" }"), std::string::npos);
    EXPECT_NE(filled->find("const CURRENT_THEME = \"dark\";"), std::string::npos);
    // Each id marker grows from 8 characters to 17 and each theme marker shrinks from 15 to 4;
    // four ids and two themes would give 36 - 22 = 14 more. The negative factor wraps in
    // std::size_t, but the sum wraps back to the right size. An exact match also shows that the
    // quotes around the values come from the template and that nothing is escaped on the way in.
    EXPECT_EQ(filled->size(), velk::TAB_INJECTION_SCRIPT.size() + count(velk::TAB_INJECTION_SCRIPT, "{TAB_ID}") * (17 - 8)
        + count(velk::TAB_INJECTION_SCRIPT, "{CURRENT_THEME}") * (4 - 15));
}

// Since values go between the template's quotes as they are, an id with a quote, a backslash or a
// line break could end the string literal early. The check therefore refuses such ids, as well as
// a bare prefix, other labels and an id with 65 digits after the prefix.
TEST(TabScript, OnlyTheProgramsTabIdsAndThemeWordsAreFilledIn)
{
    struct Case {
        char const* id;
        bool valid;
    };
    constexpr Case cases[] = {
        { "tab_1712345678901", true },
        { "tab_a-B_9", true },
        { "main", false },
        { "velk-login", false },
        { "tab_", false },
        { "tab_1\"; alert(1); \"", false },
        { "tab_1\\", false },
        { "tab_1\n", false },
        { "tab_12345678901234567890123456789012345678901234567890123456789012345", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(velk::is_tab_id(c.id), c.valid);
        auto filled = velk::fill_tab_script(c.id, "light");
        if (c.valid)
            EXPECT_TRUE(filled);
        else
            EXPECT_EQ(filled.error(), std::string("Invalid tab id: ") + c.id);
    }
    // The id is valid here, so the error can only come from the theme, whose case counts.
    EXPECT_EQ(velk::fill_tab_script("tab_1", "Dark").error(), "Invalid theme: Dark");
}

TEST(TabScript, ThemeWordIsDarkOnlyForExactlyDarkInTheSettingsFile)
{
    // Gives the text of a settings file that differs from the defaults in its theme only.
    auto with_theme = [](char const* theme) {
        auto config = velk::default_config();
        config.theme = theme;
        return *velk::app_config_file_text(config);
    };
    struct Case {
        char const* name;
        std::optional<std::string> file; // none: no settings file
        char const* word;
    };
    Case const cases[] = {
        { "no file", std::nullopt, "light" },
        { "dark", with_theme("dark"), "dark" },
        { "Dark", with_theme("Dark"), "light" },
        { "system", with_theme("system"), "light" },
        { "unreadable", std::string("not json"), "light" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The app exists before the file is written, so current_theme cannot rest on settings read
        // while the app was built.
        testsupport::TestApp t;
        auto folder = velk::settings_folder(t.app());
        ASSERT_TRUE(folder);
        if (c.file)
            testsupport::write_text(*folder / velk::settings_file_name, *c.file);
        EXPECT_EQ(velk::current_theme(t.app()), c.word);
    }
    // Whatever the setting says, the result is one of the two words that fill_tab_script takes.
    EXPECT_EQ(velk::theme_word("dark"), "dark");
    EXPECT_EQ(velk::theme_word(""), "light");
}
