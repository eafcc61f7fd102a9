// Cookies kept across restarts: the saved record and the exact text of
// "saved_cookies.json", its protected and plain forms, what a restore sets again, and the
// three commands over the headless cookie store.

#include "support/files.hpp"
#include "support/log_lines.hpp"
#include "support/test_app.hpp"

#include "commands/invoke_handler.hpp"
#include "cookie_manager/cookie_file_text.hpp"
#include "cookie_manager/cookie_info.hpp"
#include "cookie_manager/one_at_a_time.hpp"
#include "cookie_manager/saved_cookies_file.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using runtime::Cookie;
using runtime::Json;
using testsupport::log_lines;
using testsupport::read_text;
using testsupport::write_text;
using velk::CookieInfo;

namespace {

constexpr std::int64_t june_first = 1748766600; // 2025-06-01 08:30:00 UTC

// Whole seconds since 1970, the unit in which a cookie's expiry is kept.
std::int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Formatting and parsing are checked against each other: each text must lead back to the moment it
// came from.
TEST(CookieRecord, ExpiryIsWrittenAsTheDateTimeForm)
{
    struct Case {
        std::int64_t moment;
        char const* text;
    };
    // Month and day have two digits but the hour is not padded, and a year past 9999 gets a plus
    // sign. A moment before 1970 must round down to its day: -1 is day -1 with 86399 seconds,
    // which is 23:59:59 on 31 December 1969.
    Case const cases[] = {
        { june_first, "DateTime(2025-06-01 8:30:00.0 +00:00:00)" },
        { 0, "DateTime(1970-01-01 0:00:00.0 +00:00:00)" },
        { -1, "DateTime(1969-12-31 23:59:59.0 +00:00:00)" },
        { 951782400, "DateTime(2000-02-29 0:00:00.0 +00:00:00)" },
        { 253402300800, "DateTime(+10000-01-01 0:00:00.0 +00:00:00)" },
        { -62135596800, "DateTime(0001-01-01 0:00:00.0 +00:00:00)" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(velk::format_cookie_expiry(test.moment), test.text);
        EXPECT_EQ(velk::parse_cookie_expiry(test.text), test.moment);
    }
    // The offset is taken off to reach UTC: 10:30 at +02:00 is 8:30, and below, 8:00 at -00:30 is
    // 8:30 too. The fraction of a second is dropped.
    EXPECT_EQ(velk::parse_cookie_expiry("DateTime(2025-06-01 10:30:00.25 +02:00:00)"), june_first);
    EXPECT_EQ(velk::parse_cookie_expiry("DateTime(2025-06-01 8:00:00.0 -00:30:00)"), june_first);
    // None of these gives a moment: the word for a session cookie, month 13, a missing offset, a
    // missing closing bracket and a bare date.
    for (auto const* text : { "Session", "DateTime(2025-13-01 8:30:00.0 +00:00:00)", "DateTime(2025-06-01 8:30:00.0)",
             "DateTime(2025-06-01 8:30:00.0 +00:00:00", "2025-06-01" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(velk::parse_cookie_expiry(text));
    }
}

// The record drops the dot in front of a domain and writes the expiry as text, or "Session" when
// there is none. An empty path or same-site becomes nullopt, while an empty value stays an empty
// string.
TEST(CookieRecord, FromTheStore)
{
    Cookie persistent { .name = "sid", .value = "v1", .domain = ".velk.example", .path = "/", .expires = june_first,
        .secure = true, .http_only = true, .same_site = "Strict" };
    Cookie session { .name = "pref", .value = "", .domain = "portal.velk.example", .path = "", .expires = std::nullopt,
        .secure = false, .http_only = false, .same_site = "" };
    EXPECT_EQ(velk::cookie_info_from(persistent),
        (CookieInfo { "sid", "v1", "velk.example", "/", "DateTime(2025-06-01 8:30:00.0 +00:00:00)", true, true, "Strict" }));
    EXPECT_EQ(velk::cookie_info_from(session),
        (CookieInfo { "pref", "", "portal.velk.example", std::nullopt, "Session", false, false, std::nullopt }));
}

// The way back from record to store. Only an expired cookie is dropped; other gaps are filled in:
// "/" for a missing path, "Lax" for a missing or unknown same-site, and no expiry for one that
// cannot be read.
TEST(CookieRecord, RestoreKeepsWhatTheStoreWouldHaveKept)
{
    auto later = velk::format_cookie_expiry(now() + 3600);
    struct Case {
        char const* name;
        CookieInfo saved;
        std::optional<Cookie> expected;
    };
    Case const cases[] = {
        { "persistent", { "a", "1", "velk.example", "/app", later, true, true, "Strict" },
            Cookie { "a", "1", ".velk.example", "/app", now() + 3600, true, true, "Strict" } },
        { "expired", { "b", "1", "velk.example", "/", "DateTime(2020-01-01 0:00:00.0 +00:00:00)", false, false, "Lax" },
            std::nullopt },
        { "session", { "c", "1", "crm.velk.example", "/", "Session", false, true, "None" },
            Cookie { "c", "1", ".crm.velk.example", "/", std::nullopt, false, true, "None" } },
        { "no same-site, no expiry", { "d", "1", "velk.example", std::nullopt, std::nullopt, false, false, std::nullopt },
            Cookie { "d", "1", ".velk.example", "/", std::nullopt, false, false, "Lax" } },
        { "unknown same-site", { "e", "1", "velk.example", "/", "Session", false, false, "Weird" },
            Cookie { "e", "1", ".velk.example", "/", std::nullopt, false, false, "Lax" } },
        { "unreadable expiry", { "f", "1", "velk.example", "/", "tomorrow", false, false, "Lax" },
            Cookie { "f", "1", ".velk.example", "/", std::nullopt, false, false, "Lax" } },
        { "address host", { "g", "1", "127.0.0.1", "/", "Session", false, false, "Lax" },
            Cookie { "g", "1", "127.0.0.1", "/", std::nullopt, false, false, "Lax" } },
        { "no domain", { "h", "1", std::nullopt, "/", "Session", false, false, "Lax" },
            Cookie { "h", "1", "", "/", std::nullopt, false, false, "Lax" } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto restored = velk::cookie_to_restore(test.saved, now());
        ASSERT_EQ(restored.has_value(), test.expected.has_value());
        // The expired case ends here, as there is no cookie left to compare.
        if (!restored)
            continue;
        EXPECT_EQ(restored->name, test.expected->name);
        EXPECT_EQ(restored->domain, test.expected->domain);
        EXPECT_EQ(restored->path, test.expected->path);
        EXPECT_EQ(restored->expires.has_value(), test.expected->expires.has_value());
        if (restored->expires) {
            // `later` and the expected value call now() at different moments, so a few seconds of
            // difference are allowed.
            EXPECT_NEAR(static_cast<double>(*restored->expires), static_cast<double>(*test.expected->expires), 5);
        }
        EXPECT_EQ(restored->secure, test.expected->secure);
        EXPECT_EQ(restored->http_only, test.expected->http_only);
        EXPECT_EQ(restored->same_site, test.expected->same_site);
    }
}

// Fixes the file format to the byte: order of keys, two-space indent, null for what is absent, and
// no line break at the end. In this raw string the backslash before the quote is part of the file.
constexpr char const two_cookies_text[] = R"json([
  {
    "name": "sid",
    "value": "v1",
    "domain": "velk.example",
    "path": "/",
    "expires": "DateTime(2025-06-01 8:30:00.0 +00:00:00)",
    "secure": true,
    "http_only": true,
    "same_site": "Strict"
  },
  {
    "name": "pref",
    "value": "a\"b",
    "domain": null,
    "path": null,
    "expires": "Session",
    "secure": false,
    "http_only": false,
    "same_site": null
  }
])json";

// Both directions use the same constant, so a change to the writer that the reader does not follow
// fails here.
TEST(CookieFileText, ExactTextAndBack)
{
    std::vector<CookieInfo> cookies {
        { "sid", "v1", "velk.example", "/", "DateTime(2025-06-01 8:30:00.0 +00:00:00)", true, true, "Strict" },
        { "pref", "a\"b", std::nullopt, std::nullopt, "Session", false, false, std::nullopt },
    };
    EXPECT_EQ(velk::cookie_file_text(cookies), two_cookies_text);
    // An empty store has a text of its own; it is not an empty file, which the reader refuses.
    EXPECT_EQ(velk::cookie_file_text({}), "[]");
    auto read = velk::parse_cookie_file_text(two_cookies_text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, cookies);
}

// The reader is strict about what it needs and lenient about the rest: optional keys may be absent
// and unknown ones are skipped, while missing required keys, repeated keys and wrong types are
// refused.
TEST(CookieFileText, ReaderRules)
{
    auto minimal = velk::parse_cookie_file_text(R"([{"name":"a","value":"b","secure":false,"http_only":true,"extra":1}])");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(*minimal, (std::vector<CookieInfo> { { "a", "b", std::nullopt, std::nullopt, std::nullopt, false, true, std::nullopt } }));

    struct Case {
        char const* text;
        char const* error;
    };
    // A repeated key is an error and does not let the last one win. Deep nesting is turned down
    // with a message of its own, ahead of any complaint about the type inside.
    Case const cases[] = {
        { R"([{"name":"a","value":"b","http_only":true}])", "missing field `secure`" },
        { R"([{"value":"b","secure":true,"http_only":true}])", "missing field `name`" },
        { R"([{"name":"a","name":"c","value":"b","secure":true,"http_only":true}])", "duplicate field `name`" },
        { R"([{"name":"a","value":"b","secure":"yes","http_only":true}])", "invalid type: string \"yes\", expected a boolean" },
        { R"([{"name":5,"value":"b","secure":true,"http_only":true}])", "invalid type: integer `5`, expected a string" },
        { R"([{"name":"a","value":"b","domain":1,"secure":true,"http_only":true}])", "invalid type: integer `1`, expected a string" },
        { R"([["a","b"]])", "invalid type: sequence, expected struct CookieInfo" },
        { R"({"name":"a"})", "invalid type: map, expected a sequence" },
        { R"([[[[[[[[[[1]]]]]]]]]])", "the file is nested too deeply" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        auto read = velk::parse_cookie_file_text(test.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), test.error);
    }
    auto broken = velk::parse_cookie_file_text("[{");
    ASSERT_FALSE(broken);
    // For broken syntax the reason comes from the JSON library, and its bracketed exception prefix
    // must not reach the user.
    EXPECT_FALSE(broken.error().starts_with("[json.exception")) << broken.error();
}

// The first job keeps its turn until the test releases it, which gives the second a fair chance to
// overtake. The order of the numbers shows whether it did.
TEST(OneAtATime, JobsDoNotOverlapAndKeepTheirOrder)
{
    velk::OneAtATime turns;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> first_started;
    std::vector<int> order;
    std::thread first([&] {
        turns.run([&] {
            first_started.set_value();
            released.wait();
            order.push_back(1);
            return 0;
        });
    });
    // The second thread starts only once the first job is running; otherwise either could get the
    // first turn.
    first_started.get_future().wait();
    std::thread second([&] { turns.run([&] { order.push_back(2); return 0; }); });
    // The second cannot have run while the first holds its turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The main thread may read `order` without a lock because both jobs are held back: the first
    // waits for `release` and the second for its turn.
    EXPECT_TRUE(order.empty());
    release.set_value();
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

// The commands run through the real invoke handler against the headless cookie store, so the
// replies are what a page would get. Failures are injected into the driver for the store, or into
// the system for folders and secrets.
class CookieCommandsTest : public ::testing::Test {
protected:
    CookieCommandsTest()
        : m_app([](runtime::Builder& builder) { builder.invoke_handler(velk::invoke_handler); })
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
    }

    // Calls the command as the page in the "main" window would.
    runtime::Reply invoke(std::string const& command)
    {
        return m_app.driver().invoke("main", command);
    }

    // Puts a cookie straight into the store. A failed ASSERT ends only this helper and not the
    // test that called it, though the test still counts as failed.
    void set(Cookie const& cookie)
    {
        ASSERT_TRUE(m_app.app().get_webview("main")->set_cookie(cookie));
    }

    // Built from the root and not by asking the system for the folder, so it still works while a
    // `known_folder` failure is set.
    fs::path file() const { return m_app.root() / "config" / "saved_cookies.json"; }

    // The file's text whichever form it has: opened if it is sealed, as it stands if not. When
    // opening fails, the failure is recorded and an empty string returned, so the caller's
    // comparison fails instead of the program crashing.
    std::string plain_content()
    {
        auto content = read_text(file());
        if (!runtime::is_protected_data(content))
            return content;
        auto plain = m_app.system().unprotect_data(content);
        EXPECT_TRUE(plain) << plain.error();
        return plain ? *plain : std::string();
    }

    unsigned file_mode() const
    {
        // Zeroed first, so a file that cannot be examined gives mode 0 and does not pass for 0600.
        struct stat info {};
        ::stat(file().c_str(), &info);
        return info.st_mode & 0777;
    }

    testsupport::TestApp m_app;
};

// With a secret store at hand, the cookies are on disk only in sealed form, and the file is open
// to its owner alone.
TEST_F(CookieCommandsTest, SaveWritesTheStoreProtectedAndOwnerOnly)
{
    set({ .name = "sid", .value = "secret-session", .domain = ".velk.example", .path = "/", .expires = june_first,
        .secure = true, .http_only = true, .same_site = "Strict" });
    auto reply = invoke("save_cookies");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, Json(nullptr));

    auto content = read_text(file());
    EXPECT_TRUE(runtime::is_protected_data(content));
    // A search of the raw bytes: the marker of protected data alone would not show that the value
    // is hidden.
    EXPECT_EQ(content.find("secret-session"), std::string::npos);
    EXPECT_EQ(file_mode(), 0600u);
    // The exact text is the file's own (CookieFileText above); here it comes out of the seal.
    EXPECT_EQ(plain_content(), velk::cookie_file_text({ { "sid", "secret-session", "velk.example", "/",
                                   "DateTime(2025-06-01 8:30:00.0 +00:00:00)", true, true, "Strict" } }));
    EXPECT_EQ(log_lines(), (std::vector<std::string> {
        "[app_lib::cookie_manager][INFO] Saving cookies to persistent storage...",
        "[app_lib::cookie_manager][INFO] Saved 1 cookies to: " + file().string(),
    }));
}

// Without a secret store the save does not fail but falls back to plain JSON. File permissions are
// then the only protection, so 0600 matters even more here.
TEST_F(CookieCommandsTest, WithoutSecretStoreSaveWritesPlainJsonWithOneWarning)
{
    m_app.system().set_secret_store(false);
    // A stale temporary file from a crash must not lend the new file its permissions.
    write_text(fs::path(file()) += ".tmp", "stale");
    ::chmod((fs::path(file()) += ".tmp").c_str(), 0644);
    ASSERT_TRUE(invoke("save_cookies").ok);
    // Saved twice, because the warning is expected once and not at each save.
    ASSERT_TRUE(invoke("save_cookies").ok);
    EXPECT_EQ(read_text(file()), "[]");
    EXPECT_EQ(file_mode(), 0600u);
    auto lines = log_lines();
    // Counts warnings of any kind, so together with the next check the one found must be the one
    // about the secret store.
    EXPECT_EQ(std::ranges::count_if(lines, [](auto const& line) { return line.find("[WARN]") != std::string::npos; }), 1);
    EXPECT_TRUE(std::ranges::count(lines,
        "[app_lib::cookie_manager][WARN] No secret store is available: saved cookies are written unprotected, readable by this user only") == 1);
}

// Each step of a save fails in turn: reading the store, sealing the text and finding the folder.
// Each failure is cleared before the next is set, so the reply can be traced to a single cause.
TEST_F(CookieCommandsTest, SaveFailures)
{
    write_text(file(), "old");
    m_app.driver().fail("cookies", "engine busy");
    EXPECT_EQ(invoke("save_cookies").value, "Failed to get cookies: engine busy");
    m_app.driver().clear_failures();
    m_app.system().fail("protect_data", "store locked");
    EXPECT_EQ(invoke("save_cookies").value, "Failed to write cookies: store locked");
    m_app.system().clear_failures();
    m_app.system().fail("known_folder:AppConfig", "no home");
    EXPECT_EQ(invoke("save_cookies").value, "Failed to get app data dir: no home");
    m_app.system().clear_failures();
    // One check at the end covers all three failures, as nothing in between writes the file again.
    EXPECT_EQ(read_text(file()), "old");
}

// Follows a restore from no file through an empty list and a mixed one to the sealed form. A
// cookie that cannot be set costs only itself; the others are still restored.
TEST_F(CookieCommandsTest, RestoreReadsBothFormsAndSkipsWhatCannotBeSet)
{
    EXPECT_EQ(invoke("restore_cookies").value, "No saved cookies found");
    // Having nothing saved is normal on a first start, so it is logged as information and not as a
    // warning.
    EXPECT_EQ(log_lines().back(), "[app_lib::cookie_manager][INFO] No saved cookies found at: " + file().string());

    write_text(file(), "[]");
    EXPECT_EQ(invoke("restore_cookies").value, "Restored 0 cookies");

    // Three saved: one the store refuses (no domain), one expired, one set.
    auto later = velk::format_cookie_expiry(now() + 86400);
    write_text(file(), velk::cookie_file_text({
        { "kept", "1", "velk.example", "/", later, true, true, std::nullopt },
        { "refused", "2", std::nullopt, "/", "Session", false, false, "Lax" },
        { "old", "3", "velk.example", "/", "DateTime(2001-01-01 0:00:00.0 +00:00:00)", false, false, "Lax" },
    }));
    // Counts what was really set, so three records give 1.
    EXPECT_EQ(invoke("restore_cookies").value, "Restored 1 cookies");
    auto cookies = m_app.driver().cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "kept");
    EXPECT_EQ(cookies[0].domain, ".velk.example");
    EXPECT_TRUE(cookies[0].expires);
    // The record had no same-site, so this is the default filled in on restore.
    EXPECT_EQ(cookies[0].same_site, "Lax");
    auto lines = log_lines();
    EXPECT_TRUE(std::ranges::count(lines, "[app_lib::cookie_manager][WARN] Failed to set cookie 'refused': a cookie needs a domain") == 1);
    EXPECT_EQ(lines.back(), "[app_lib::cookie_manager][INFO] Restored 1 cookies");

    // The protected form, as the next save writes it.
    ASSERT_TRUE(invoke("save_cookies").ok);
    ASSERT_TRUE(runtime::is_protected_data(read_text(file())));
    // Taken out of the store first, so the cookie found afterwards can only have come from the
    // file.
    ASSERT_TRUE(m_app.app().get_webview("main")->delete_cookie(cookies[0]));
    EXPECT_EQ(invoke("restore_cookies").value, "Restored 1 cookies");
    EXPECT_EQ(m_app.driver().cookies().size(), 1u);
}

// Whatever stops the reading, bad content, a broken seal or a missing secret store, has its own
// message and sets no cookie.
TEST_F(CookieCommandsTest, RestoreFailuresLeaveTheStoreAlone)
{
    write_text(file(), R"([{"name":"a","value":"b","http_only":true}])");
    EXPECT_EQ(invoke("restore_cookies").value, "Failed to parse cookies: missing field `secure`");

    auto sealed = m_app.system().protect_data("[]");
    // Two checks, because there are two layers: the call may fail, and it may succeed without a
    // sealed text to give. `**sealed` below relies on both.
    ASSERT_TRUE(sealed && *sealed);
    auto damaged = **sealed;
    // Flipping one bit of the last byte leaves the length and the beginning intact, so only the
    // check of the seal itself can notice it.
    damaged.back() ^= 1;
    write_text(file(), damaged);
    EXPECT_EQ(invoke("restore_cookies").value,
        "Failed to read cookies file: the protected data is damaged or was sealed with another key");

    // The undamaged seal again, so this refusal is due to the missing secret store alone.
    write_text(file(), **sealed);
    m_app.system().set_secret_store(false);
    EXPECT_EQ(invoke("restore_cookies").value,
        "Failed to read cookies file: no secret store is available to open the protected data");
    EXPECT_TRUE(m_app.driver().cookies().empty());
}

// The command empties the store and removes the file, and it works just as well when no file has
// been saved yet.
TEST_F(CookieCommandsTest, ClearDeletesTheStoreAndTheFile)
{
    set({ .name = "a", .value = "1", .domain = ".velk.example" });
    set({ .name = "b", .value = "2", .domain = "crm.velk.example" });
    EXPECT_EQ(invoke("clear_cookies").value, Json(nullptr));
    EXPECT_TRUE(m_app.driver().cookies().empty());

    set({ .name = "c", .value = "3", .domain = ".velk.example" });
    ASSERT_TRUE(invoke("save_cookies").ok);
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_EQ(invoke("clear_cookies").value, Json(nullptr));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(m_app.driver().cookies().empty());
    auto lines = log_lines();
    // Only the last three lines are compared, as the earlier clear and the save have logged to the
    // same file.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), (std::vector<std::string> {
        "[app_lib::cookie_manager][INFO] Clearing all cookies...",
        "[app_lib::cookie_manager][INFO] Deleted saved cookies file",
        "[app_lib::cookie_manager][INFO] All cookies cleared successfully",
    }));

    set({ .name = "d", .value = "4", .domain = ".velk.example" });
    // A cookie that cannot be deleted leads to a warning, while the command still answers with
    // success.
    m_app.driver().fail("delete_cookie", "locked");
    EXPECT_EQ(invoke("clear_cookies").value, Json(nullptr));
    EXPECT_TRUE(std::ranges::count(log_lines(), "[app_lib::cookie_manager][WARN] Failed to delete cookie 'd': locked") == 1);
}

// The commands look for the "main" window itself and do not use the window that called them, so a
// call from "settings" fails once "main" is closed.
TEST_F(CookieCommandsTest, CommandsNeedTheMainWindow)
{
    // Calls come from a remaining page once "main" is gone.
    m_app.driver().close_by_user("main");
    runtime::WindowDef settings;
    settings.label = "settings";
    settings.url = "/settings";
    ASSERT_TRUE(m_app.app().create_window(settings));
    for (auto const* command : { "save_cookies", "restore_cookies", "clear_cookies" }) {
        SCOPED_TRACE(command);
        // With a file in place, a restore cannot answer that nothing was saved; the missing window
        // has to be the reason.
        write_text(file(), "[]");
        auto reply = m_app.driver().invoke("settings", command);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, "Main window not found");
    }
}

} // namespace

namespace {

// A file in the cookie file's place that no restore can read: each must survive a save of
// an empty store as it is, and be kept beside the file that a save of a session writes.
class UnreadableCookieFileTest : public CookieCommandsTest {
protected:
    // Deletes the cookies one by one through the webview, because the `clear_cookies` command
    // would delete the saved file as well.
    void empty_store()
    {
        auto main = m_app.app().get_webview("main");
        for (auto const& cookie : m_app.driver().cookies())
            ASSERT_TRUE(main->delete_cookie(cookie));
    }

    // Whatever a save has set aside next to the cookie file, links included, as only the name is
    // looked at. The folder has to exist, or the iterator throws.
    std::vector<fs::path> kept() const
    {
        std::vector<fs::path> found;
        for (auto const& entry : fs::directory_iterator(file().parent_path()))
            if (entry.path().filename().string().starts_with("saved_cookies.json.unreadable-"))
                found.push_back(entry.path());
        return found;
    }

    // Whether a warning beginning with `start` came after the first `since` lines.
    bool warned(std::string const& start, std::size_t since = 0) const
    {
        auto lines = log_lines();
        // `since` is capped at the number of lines, so the start never lies behind the end.
        return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(since, lines.size())), lines.end(),
            [&](auto const& line) { return line.starts_with("[app_lib::cookie_manager][WARN] " + start); });
    }
};

// Each case goes through the same four steps: a restore that fails, a save of an empty store, a
// save of a new session, and a log-out. The file may give way only to a real session, and then it
// is moved aside and not lost.
TEST_F(UnreadableCookieFileTest, IsNeverReplacedByAnEmptyStoreAndKeptBesideANewSession)
{
    auto sealed = m_app.system().protect_data(R"([{"name":"a","value":"b","secure":true,"http_only":true}])");
    ASSERT_TRUE(sealed && *sealed);
    // Enough of the beginning is left to be recognised as protected data, but the rest is missing,
    // which gives "cut short" and not a JSON error.
    auto cut = (**sealed).substr(0, 20);
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> make;
        char const* restore_failure;
        bool kept_beside; // a file or a link; a folder makes the save fail instead
    };
    // The length 4 is given because the binary text starts with a zero byte and would otherwise
    // count as empty. /dev/zero has no end and a fifo without a writer can block, so the reader
    // must refuse them by type. The fifo is the one case where the save succeeds but keeps
    // nothing, and the large file is just one byte over the limit.
    Case const cases[] = {
        { "empty", [](auto const& path) { write_text(path, ""); }, "Failed to parse cookies: ", true },
        { "truncated", [](auto const& path) { write_text(path, R"([{"name":"sid","value":"v)"); }, "Failed to parse cookies: ", true },
        { "binary", [](auto const& path) { write_text(path, std::string("\x00\xff\x13\x37", 4)); }, "Failed to parse cookies: ", true },
        { "wrong type", [](auto const& path) { write_text(path, R"({"name":"sid"})"); }, "Failed to parse cookies: ", true },
        { "cut seal", [&](auto const& path) { write_text(path, cut); }, "Failed to read cookies file: the protected data is cut short", true },
        { "dangling link", [](auto const& path) { fs::create_symlink(path.string() + ".gone", path); }, "Failed to read cookies file: No such file or directory", true },
        { "link to a device", [](auto const& path) { fs::create_symlink("/dev/zero", path); }, "Failed to read cookies file: not a regular file", true },
        { "fifo", [](auto const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "Failed to read cookies file: not a regular file", false },
        { "too large", [](auto const& path) { write_text(path, "[]"); fs::resize_file(path, velk::saved_cookies_size_limit + 1); },
            "Failed to read cookies file: larger than", true },
        { "folder", [](auto const& path) { fs::create_directories(path / "inside"); }, "Failed to read cookies file: Is a directory", false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // Starts from an empty folder, because the folder and fifo cases leave the loop early,
        // before the log-out that would clean up.
        fs::remove_all(file().parent_path());
        fs::create_directories(file().parent_path());
        empty_store();
        test.make(file());
        // The log grows over all cases; only warnings after this mark belong to the current one.
        auto mark = log_lines().size();
        // symlink_status looks at the link itself, so the later comparison notices if a link was
        // replaced by a file or by its target.
        auto before = fs::symlink_status(file()).type();
        // Read only if it is a regular file, as reading the fifo or the link to /dev/zero might
        // never return.
        auto content = fs::is_regular_file(fs::symlink_status(file())) ? read_text(file()) : std::string();

        auto restored = invoke("restore_cookies");
        EXPECT_FALSE(restored.ok);
        EXPECT_TRUE(restored.value.get<std::string>().starts_with(test.restore_failure)) << restored.value.dump();
        EXPECT_TRUE(warned("Saved cookies not restored, " + file().string() + " is kept as it is: ", mark));

        // The store stayed empty: a save leaves the file alone.
        EXPECT_EQ(invoke("save_cookies").value, Json(nullptr));
        EXPECT_EQ(fs::symlink_status(file()).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(read_text(file()), content);
        }
        EXPECT_TRUE(warned("Kept the unreadable saved cookies file " + file().string() + " as it is", mark));
        EXPECT_TRUE(kept().empty());

        // A session signed in anew is saved, and what was there is kept beside it.
        set({ .name = "sid", .value = "fresh", .domain = ".velk.example", .path = "/" });
        auto saved = invoke("save_cookies");
        // A folder is not moved aside, so even a real session cannot be saved there, and the
        // folder stays.
        if (before == fs::file_type::directory) {
            EXPECT_FALSE(saved.ok);
            EXPECT_TRUE(fs::is_directory(file()));
            continue;
        }
        ASSERT_TRUE(saved.ok) << saved.value.dump();
        EXPECT_NE(plain_content().find("fresh"), std::string::npos);
        auto aside = kept();
        ASSERT_EQ(aside.size(), test.kept_beside ? 1u : 0u);
        if (!test.kept_beside)
            continue;
        // What was moved is the thing itself: a link is still a link and not a copy of what it
        // points to.
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(read_text(aside[0]), content);
        }
        EXPECT_TRUE(warned("Kept the unreadable saved cookies file as " + aside[0].string(), mark));

        // The log-out takes what was kept too.
        EXPECT_EQ(invoke("clear_cookies").value, Json(nullptr));
        EXPECT_TRUE(kept().empty());
    }
}

// A sealed file that cannot be opened now is not treated as damaged, because the secret store may
// come back. Saves are refused until then, and nothing is moved aside.
TEST_F(UnreadableCookieFileTest, SealedFileWaitsForTheSecretStore)
{
    set({ .name = "sid", .value = "saved-session", .domain = ".velk.example", .path = "/" });
    ASSERT_TRUE(invoke("save_cookies").ok);
    auto sealed = read_text(file());
    ASSERT_TRUE(runtime::is_protected_data(sealed));
    // Empties only the store, so the sealed file remains for the restore.
    empty_store();

    // A start before the keyring is there: nothing to open the file with.
    m_app.system().set_secret_store(false);
    EXPECT_EQ(invoke("restore_cookies").value,
        "Failed to read cookies file: no secret store is available to open the protected data");
    auto const refused = "Failed to write cookies: the saved cookies are sealed and no secret store answers to seal "
                         "new ones; the file is kept until one does";
    // Refused even with an empty store, and again below with a new session. The fallback to plain
    // JSON does not apply while a sealed file is in its place.
    EXPECT_EQ(invoke("save_cookies").value, refused);
    set({ .name = "sid", .value = "signed-in-again", .domain = ".velk.example", .path = "/" });
    EXPECT_EQ(invoke("save_cookies").value, refused);
    EXPECT_EQ(read_text(file()), sealed);
    EXPECT_TRUE(kept().empty());

    // Once it is there, the saved session comes back.
    m_app.system().set_secret_store(true);
    // Removes the newer cookie first, so "saved-session" at the end must come from the sealed
    // file.
    empty_store();
    EXPECT_EQ(invoke("restore_cookies").value, "Restored 1 cookies");
    ASSERT_EQ(m_app.driver().cookies().size(), 1u);
    EXPECT_EQ(m_app.driver().cookies()[0].value, "saved-session");
}

// A save that was killed can leave its temporary file behind with cookies in it. The log-out finds
// such files by name and deletes them along with the saved one.
TEST_F(UnreadableCookieFileTest, TemporariesOfKilledSavesGoWithTheLogOut)
{
    fs::create_directories(file().parent_path());
    // The part between the file name and `.tmp` decides: "4242-7", two numbers with a dash, counts
    // as a save's own temporary, while "notes" does not and must stay.
    auto leftover = fs::path(file()) += ".4242-7.tmp";
    auto other = fs::path(file()) += ".notes.tmp";
    // Holds a readable cookie value, the kind of content that must not outlive a log-out.
    write_text(leftover, R"([{"name":"sid","value":"left-over","secure":true,"http_only":true}])");
    write_text(other, "not ours");
    EXPECT_EQ(invoke("clear_cookies").value, Json(nullptr));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(other));
}

} // namespace
