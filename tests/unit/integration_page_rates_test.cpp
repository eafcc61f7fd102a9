// How often a hosted page may notify, send addresses to the system browser and start
// downloads: a burst, then a steady rate per page, on the loop's clock; the shell's own
// pages are not counted, and a page held back is logged once.

#include "support/log_lines.hpp"
#include "support/test_app.hpp"

#include "commands/invoke_handler.hpp"
#include "download_manager/downloads.hpp"
#include "integration/page_rates.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using runtime::Json;
using testsupport::log_lines;
using testsupport::TestApp;

namespace {

class PageRatesTest : public ::testing::Test {
protected:
    PageRatesTest()
    {
        for (auto const* label : { "tab_1", "tab_2" })
            EXPECT_TRUE(m_app.app().add_child_webview("main", { .label = label, .url = "https://app.velk.example/" }));
        m_app.driver().listen("main", "open-external-url");
    }

    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
    }

    runtime::Reply call(std::string const& page, std::string const& command, Json args)
    {
        return m_app.driver().invoke(page, command, std::move(args));
    }

    // How many of `count` calls are admitted.
    int admitted(std::string const& page, std::string const& command, Json const& args, int count)
    {
        int out = 0;
        for (int i = 0; i < count; ++i)
            out += call(page, command, args).ok ? 1 : 0;
        return out;
    }

    TestApp m_app { [](runtime::Builder& builder) { builder.invoke_handler(velk::invoke_handler); } };
};

TEST_F(PageRatesTest, APageIsHeldBackAfterABurstThenGetsASteadyRate)
{
    struct Case {
        char const* command;
        Json args;
        velk::PageAction action;
        char const* refusal;
    } const cases[] = {
        { "show_notification", { { "title", "Chat" }, { "state", "New message" } }, velk::PageAction::Notification,
            "Too many notifications from this page" },
        { "emit_open_external_url", { { "url", "https://outside.example/" } }, velk::PageAction::ExternalUrl,
            "Too many addresses for the browser from this page" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto rule = velk::rate_rule(c.action);
        auto burst = static_cast<int>(rule.burst);
        EXPECT_EQ(admitted("tab_1", c.command, c.args, burst), burst);
        auto refused = call("tab_1", c.command, c.args);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, c.refusal);
        EXPECT_EQ(admitted("tab_1", c.command, c.args, 100), 0);
        // Another page counts for itself, and the shell's own pages are never held back.
        EXPECT_EQ(admitted("tab_2", c.command, c.args, 1), 1);
        EXPECT_EQ(admitted("main", c.command, c.args, 3 * burst), 3 * burst);
        // Time brings one call per step back, and no more than the burst.
        m_app.driver().advance(rule.per_call);
        EXPECT_EQ(admitted("tab_1", c.command, c.args, 3), 1);
        m_app.driver().advance(rule.per_call * (10 * burst));
        EXPECT_EQ(admitted("tab_1", c.command, c.args, 3 * burst), burst);
    }
    // What was admitted, and nothing more, reached the desktop and the interface.
    auto notifications = velk::rate_rule(velk::PageAction::Notification).burst;
    EXPECT_EQ(m_app.system().notifications().size(), static_cast<std::size_t>(2 * notifications + 1 + 3 * notifications + 1));
    m_app.driver().wait_idle();
    auto events = m_app.driver().webview("main")->events;
    auto browser = velk::rate_rule(velk::PageAction::ExternalUrl).burst;
    EXPECT_EQ(events.size(), static_cast<std::size_t>(2 * browser + 1 + 3 * browser + 1));
    // Each flood is logged once, however many calls it refuses, until the page slows down.
    auto lines = log_lines();
    EXPECT_EQ(std::ranges::count(lines,
                  "[app_lib::integration][WARN] Holding back notifications from tab_1, which asks for them faster than a person could"),
        2);
    EXPECT_EQ(std::ranges::count(lines,
                  "[app_lib::integration][WARN] Holding back addresses for the browser from tab_1, which asks for them faster than a person could"),
        2);
}

// A failed download's notification carries the page's text; it counts with the page's other
// notifications.
TEST_F(PageRatesTest, FailedDownloadReportsCountAsNotifications)
{
    auto burst = static_cast<int>(velk::rate_rule(velk::PageAction::Notification).burst);
    EXPECT_EQ(admitted("tab_1", "show_notification", { { "title", "a" }, { "state", "b" } }, burst - 1), burst - 1);
    Json const failed { { "url", "https://app.velk.example/x" }, { "error", "Download failed: 404 Not Found" } };
    EXPECT_EQ(admitted("tab_1", "emit_download_failed", failed, 5), 1);
    ASSERT_TRUE(testsupport::eventually([&] { return m_app.system().notifications().size() == static_cast<std::size_t>(burst); }));
}

TEST_F(PageRatesTest, APageStartsDownloadsAtTheRateOfClicks)
{
    auto rule = velk::rate_rule(velk::PageAction::Download);
    auto const limits = velk::downloads::limits();
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        auto page = i % 2 == 0 ? "tab_1" : "tab_2";
        auto reply = call(page, "init_chunked_download", { { "filename", "f.bin" } });
        if (reply.ok)
            ids.push_back(page + std::string(" ") + reply.value.get<std::string>());
        else if (i < 2 * static_cast<int>(rule.burst))
            EXPECT_EQ(reply.value, "Too many downloads in progress from this page (at most " + std::to_string(limits.per_page) + ")");
        else
            EXPECT_TRUE(reply.value == "Too many downloads from this page"
                || reply.value.get<std::string>().starts_with("Too many downloads in progress"))
                << reply.value.dump();
    }
    EXPECT_EQ(ids.size(), 2 * limits.per_page);
    for (auto const& entry : ids) {
        auto page = entry.substr(0, entry.find(' '));
        call(page, "cancel_chunked_download", { { "downloadId", entry.substr(entry.find(' ') + 1) } });
    }
    // With slots free again the page waits for its rate.
    EXPECT_EQ(call("tab_1", "init_chunked_download", { { "filename", "f.bin" } }).value, "Too many downloads from this page");
    m_app.driver().advance(rule.per_call);
    auto later = call("tab_1", "init_chunked_download", { { "filename", "f.bin" } });
    ASSERT_TRUE(later.ok) << later.value.dump();
    call("tab_1", "cancel_chunked_download", { { "downloadId", later.value } });
}

} // namespace
