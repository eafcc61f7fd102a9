// The settings auto-save, tick by tick on the headless loop's clock, and the order of saves
// that race each other.

#include "config/auto_save.hpp"
#include "config/config_commands.hpp"
#include "config/config_saver.hpp"
#include "config/config_state.hpp"
#include "config/config_store.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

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

// Waits (bounded) for another thread; the test then asserts on what it did.
bool eventually(std::function<bool()> const& condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

class AutoSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "test-logs", "test", 0 }).has_value());
        auto const& app = m_app.app();
        m_state = std::make_shared<velk::ConfigState>(velk::default_config(), [app] { return app.now(); });
    }
    void TearDown() override { runtime::log::clear_target(); }

    // The loop's clock runs second by second from the state's creation. In each second the
    // script's step runs first, then the tick, then the test waits for a write it started;
    // saves[n] is the number of writes once second n is over.
    void run(std::map<int, std::function<void()>> script, int seconds)
    {
        m_saver = velk::AutoSave::start(m_app.app());
        m_saves.push_back(count_lines("[Config] Auto-saved to disk"));
        for (int second = 1; second <= seconds; ++second) {
            m_app.driver().advance(999ms);
            if (auto step = script.find(second); step != script.end())
                step->second();
            m_app.driver().advance(1ms);
            ASSERT_TRUE(eventually([&] { return !m_saver->writing(); }));
            m_saves.push_back(count_lines("[Config] Auto-saved to disk"));
        }
    }

    fs::path settings_file() const
    {
        return *m_app.app().system().known_folder(runtime::KnownFolder::AppConfig) / "app-settings.json";
    }

    testsupport::TestApp m_app;
    std::shared_ptr<velk::ConfigState> m_state;
    std::shared_ptr<velk::AutoSave> m_saver;
    std::vector<std::size_t> m_saves;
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
        },
        9);
    // Index n holds the count after second n (index 0: before the first tick).
    std::vector<std::size_t> const expected { 0, 0, 1, 1, 2, 2, 2, 2, 2, 2 };
    EXPECT_EQ(m_saves, expected);
    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(themed("f")));
    EXPECT_FALSE(m_state->is_dirty());
    EXPECT_EQ(count_lines("[app_lib::config][INFO] [Config] Saver thread shutting down gracefully"), 1u);
    // The last tick did not set another.
    EXPECT_EQ(m_app.driver().pending_timers(), 0u);
}

TEST_F(AutoSaveTest, FirstSaveComesNoSoonerThanTwoSecondsAfterStart)
{
    m_app.app().manage(m_state);
    m_state->replace(themed("early"));
    run({}, 3);
    std::vector<std::size_t> const expected { 0, 0, 1, 1 };
    EXPECT_EQ(m_saves, expected);
}

TEST_F(AutoSaveTest, FailedSavesAreRetriedEveryTickAndLoggedWhenTheCauseChanges)
{
    m_app.app().manage(m_state);
    m_app.system().fail("known_folder:AppConfig", "no home");
    run({
            { 1, [&] { m_state->replace(themed("x")); } },
            { 4, [&] { m_app.system().fail("known_folder:AppConfig", "home gone"); } },
            { 6, [&] { m_app.system().clear_failures(); } },
        },
        8);
    // Seconds 2 and 3 fail alike, 4 and 5 with another cause; 6 saves.
    EXPECT_EQ(count_lines("[app_lib::config][ERROR] [Config] Auto-save failed: Failed to get config dir: no home"), 1u);
    EXPECT_EQ(count_lines("[app_lib::config][ERROR] [Config] Auto-save failed: Failed to get config dir: home gone"), 1u);
    EXPECT_EQ(count_lines("[Config] Auto-save failed"), 2u);
    EXPECT_EQ(count_lines("[Config] Auto-saved to disk"), 1u);
    EXPECT_FALSE(m_state->is_dirty());
    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(themed("x")));
}

TEST_F(AutoSaveTest, EndsWhenNoStateIsRegistered)
{
    run({}, 3);
    EXPECT_EQ(count_lines("[app_lib::config][INFO] [Config] Saver thread exiting: state not available"), 1u);
    EXPECT_EQ(m_app.driver().pending_timers(), 0u);
}

TEST_F(AutoSaveTest, CleanRecordIsNeverWritten)
{
    m_app.app().manage(m_state);
    run({}, 5);
    EXPECT_FALSE(fs::exists(settings_file()));
}

// The auto-save has taken its copy and is held before it writes; meanwhile a newer record
// is saved at once. Whatever the order in which the two get to the disk, the file ends up
// with the newer record and no older copy is written over it.
TEST_F(AutoSaveTest, AnOlderCopyNeverReplacesANewerOne)
{
    m_app.app().manage(m_state);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    m_app.system().before_next("known_folder:AppConfig", [&] {
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });

    m_state->replace(themed("older"));
    m_saver = velk::AutoSave::start(m_app.app());
    m_app.driver().advance(2s);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return held; }));
    }

    m_state->replace(themed("newer"));
    auto immediate = std::async(std::launch::async, [&] { return velk::save_app_config_immediate(m_app.app(), *m_state); });
    // Given time to overtake the held save, if it could.
    immediate.wait_for(300ms);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(immediate.get().has_value());
    ASSERT_TRUE(eventually([&] { return !m_saver->writing(); }));

    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(themed("newer")));
    EXPECT_FALSE(m_state->is_dirty());
}
