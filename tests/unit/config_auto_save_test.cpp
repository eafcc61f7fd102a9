// The auto-save thread's body, driven tick by tick with a manual clock.

#include "config/auto_save.hpp"
#include "config/config_commands.hpp"
#include "config/config_state.hpp"
#include "config/config_store.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::read_text;
using namespace std::chrono_literals;

namespace {

std::size_t count_lines(std::string const& needle)
{
    auto text = read_text(runtime::log::current_file());
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

velk::AppConfig themed(std::string theme)
{
    auto config = velk::default_config();
    config.theme = std::move(theme);
    return config;
}

// Runs the loop on the test's thread. Each sleep moves the manual clock by its length and
// then runs what the script holds for the second that has begun.
class AutoSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "test-logs", "test", 0 }).has_value());
        m_state = std::make_shared<velk::ConfigState>(velk::default_config(),
            [this] { return velk::MonotonicTime(std::chrono::milliseconds(m_now.load())); });
    }
    void TearDown() override { runtime::log::clear_target(); }

    // Ticks of the loop, counted from the state's creation at second 0.
    void run(std::map<int, std::function<void()>> script)
    {
        velk::auto_save_loop(m_app.app(), [&](std::chrono::milliseconds duration) {
            m_saves_before_tick.push_back(count_lines("[Config] Auto-saved to disk"));
            m_now += duration.count();
            auto second = static_cast<int>(m_now.load() / 1000);
            if (auto step = script.find(second); step != script.end())
                step->second();
            // A loop that never ends would hang the test; stop it after a minute.
            if (second > 60)
                m_state->request_shutdown();
        });
    }

    fs::path settings_file() const
    {
        return *m_app.app().system().known_folder(runtime::KnownFolder::AppConfig) / "app-settings.json";
    }

    testsupport::TestApp m_app;
    std::atomic<std::int64_t> m_now { 0 };
    std::shared_ptr<velk::ConfigState> m_state;
    // Writes done by the end of each tick: m_saves_before_tick[n] is the count after tick n.
    std::vector<std::size_t> m_saves_before_tick;
};

} // namespace

TEST_F(AutoSaveTest, BurstsCostOneWriteAtLeastTwoSecondsApart)
{
    m_app.app().manage(m_state);
    run({
        { 1, [&] { for (auto theme : { "a", "b", "c", "d" }) velk::update_app_config(*m_state, themed(theme)); } },
        { 3, [&] { m_state->replace(themed("e")); } },
        { 4, [&] { m_state->replace(themed("f")); } },
        { 8, [&] { m_state->request_shutdown(); } },
    });
    // Index n holds the count after tick n (index 0: before the first tick).
    std::vector<std::size_t> const expected { 0, 0, 1, 1, 2, 2, 2, 2 };
    EXPECT_EQ(m_saves_before_tick, expected);
    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(themed("f")));
    EXPECT_FALSE(m_state->is_dirty());
    EXPECT_EQ(count_lines("[app_lib::config][INFO] [Config] Saver thread shutting down gracefully"), 1u);
}

TEST_F(AutoSaveTest, FirstSaveComesNoSoonerThanTwoSecondsAfterStart)
{
    m_app.app().manage(m_state);
    m_state->replace(themed("early"));
    run({ { 3, [&] { m_state->request_shutdown(); } } });
    std::vector<std::size_t> const expected { 0, 0, 1 };
    EXPECT_EQ(m_saves_before_tick, expected);
}

TEST_F(AutoSaveTest, FailedSavesAreRetriedEveryTick)
{
    m_app.app().manage(m_state);
    m_app.system().fail("known_folder:AppConfig", "no home");
    run({
        { 1, [&] { m_state->replace(themed("x")); } },
        { 4, [&] { m_app.system().clear_failures(); } },
        { 6, [&] { m_state->request_shutdown(); } },
    });
    EXPECT_EQ(count_lines("[app_lib::config][ERROR] [Config] Auto-save failed: Failed to get config dir: no home"), 2u);
    EXPECT_EQ(count_lines("[Config] Auto-saved to disk"), 1u);
    EXPECT_FALSE(m_state->is_dirty());
    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(themed("x")));
}

TEST_F(AutoSaveTest, EndsWhenNoStateIsRegistered)
{
    run({});
    EXPECT_EQ(m_saves_before_tick.size(), 1u);
    EXPECT_EQ(count_lines("[app_lib::config][INFO] [Config] Saver thread exiting: state not available"), 1u);
}

TEST_F(AutoSaveTest, CleanRecordIsNeverWritten)
{
    m_app.app().manage(m_state);
    run({ { 5, [&] { m_state->request_shutdown(); } } });
    EXPECT_FALSE(fs::exists(settings_file()));
}
