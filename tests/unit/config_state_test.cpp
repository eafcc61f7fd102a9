// The managed settings state, the three settings commands and the notification gate.

#include "config/config_commands.hpp"
#include "config/config_state.hpp"
#include "config/config_store.hpp"
#include "config/notify.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::read_text;
using namespace std::chrono_literals;
using velk::AppConfig;

namespace {

// A monotonic clock that moves only when told.
class ManualClock {
public:
    // The returned function holds its own share of the counter. It therefore sees each later
    // advance() and stays valid even if it outlives this clock object.
    velk::MonotonicClock function() const
    {
        return [now = m_now] { return velk::MonotonicTime(std::chrono::milliseconds(now->load())); };
    }
    void advance(std::chrono::milliseconds by) { m_now->fetch_add(by.count()); }
    velk::MonotonicTime now() const { return velk::MonotonicTime(std::chrono::milliseconds(m_now->load())); }

private:
    // The count is in milliseconds and atomic, so it can be read on one thread and moved on
    // another. As it starts at 1,000,000, a last-save time left at zero would not pass for now().
    std::shared_ptr<std::atomic<std::int64_t>> m_now = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
};

// The theme acts as a label that tells one record from another in the comparisons below.
AppConfig themed(std::string theme)
{
    auto config = velk::default_config();
    config.theme = std::move(theme);
    return config;
}

} // namespace

TEST(ConfigState, StartsCleanWithLastSaveNow)
{
    ManualClock clock;
    velk::ConfigState state(themed("dark"), clock.function());
    EXPECT_EQ(velk::get_config(state), themed("dark"));
    EXPECT_FALSE(velk::is_config_dirty(state));
    // The clock has not moved since the state was made, so equality means that creation itself
    // counts as the last save.
    EXPECT_EQ(state.last_save(), clock.now());
    EXPECT_FALSE(state.shutdown_requested());
    state.request_shutdown();
    EXPECT_TRUE(state.shutdown_requested());
}

TEST(ConfigState, MarkSavedClearsDirtyOnlyWithoutLaterChanges)
{
    ManualClock clock;
    velk::ConfigState state(velk::default_config(), clock.function());

    state.replace(themed("dark"));
    EXPECT_TRUE(state.is_dirty());
    // The snapshot is taken before the second change and handed back later, which lets the state
    // tell whether the saved copy is still the latest one.
    auto saved = state.snapshot();
    EXPECT_EQ(saved.config, themed("dark"));

    // A change that lands while the copy is being written stays marked.
    state.replace(themed("light"));
    clock.advance(3s);
    // Saving the older copy moves the last-save time to 1,003,000 ms but leaves the state dirty,
    // because "light" has not been written yet. Clearing the mark here would lose that change.
    velk::mark_config_saved(state, saved);
    EXPECT_TRUE(state.is_dirty());
    EXPECT_EQ(state.last_save(), clock.now());

    // No change lies between this snapshot and the call, so now the mark is cleared.
    velk::mark_config_saved(state, state.snapshot());
    EXPECT_FALSE(state.is_dirty());
}

class SettingsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "test-logs", "test", 0 }).has_value());
    }
    // Runs before the fixture's members are destroyed, so logging to the folder under m_app's root
    // ends while m_app still exists.
    void TearDown() override { runtime::log::clear_target(); }

    // Takes the folder from the test's own system object and dereferences the result unchecked, so
    // it must not be called while a known_folder failure is set.
    fs::path settings_file() const
    {
        return *m_app.app().system().known_folder(runtime::KnownFolder::AppConfig) / "app-settings.json";
    }

    testsupport::TestApp m_app;
    ManualClock m_clock;
    // Must stay declared after m_clock: members are initialised in order of declaration, and this
    // one calls m_clock.function(). The state is not registered with the app; the commands receive
    // it as an argument.
    velk::ConfigState m_state { velk::default_config(), m_clock.function() };
};

TEST_F(SettingsCommandsTest, GetRepliesWithTheRecordInFileOrder)
{
    auto reply = velk::get_app_config(m_state);
    EXPECT_EQ(reply, velk::app_config_to_json(velk::default_config()));
    EXPECT_EQ(reply.begin().key(), "appVersion");
}

TEST_F(SettingsCommandsTest, UpdateReplacesTheWholeRecordInMemoryOnly)
{
    // Holds just the six required fields, so everything else in the record has to come from the
    // reader's fallbacks.
    auto read = velk::app_config_from_json({ { "openOnStartup", false }, { "keepRunning", true }, { "theme", "dark" },
        { "zoomLevel", 1.5 }, { "notificationsEnabled", true }, { "language", "nl" } });
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(velk::update_app_config(m_state, *read).is_null());
    EXPECT_TRUE(m_state.is_dirty());
    // Nothing merges: the missing version takes the reader's fallback.
    EXPECT_EQ(m_state.config().app_version, "0.0.0");
    EXPECT_EQ(m_state.config().theme, "dark");
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(SettingsCommandsTest, SaveImmediateWritesAndMarksSaved)
{
    velk::update_app_config(m_state, themed("dark"));
    // Moves the clock off the creation time. Otherwise the check on last_save() below would pass
    // even if the save had not updated it.
    m_clock.advance(500ms);
    auto reply = velk::save_app_config_immediate(m_app.app(), m_state);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_TRUE(reply->is_null());
    EXPECT_FALSE(m_state.is_dirty());
    EXPECT_EQ(m_state.last_save(), m_clock.now());
    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(themed("dark")));
}

TEST_F(SettingsCommandsTest, FailedSaveImmediateKeepsDirtyAndLastSave)
{
    velk::update_app_config(m_state, themed("dark"));
    auto before = m_state.last_save();
    // With five seconds gone, a last-save time wrongly updated by the failed save would differ
    // from the one noted before. The state must stay dirty so that a later save still writes the
    // change.
    m_clock.advance(5s);
    m_app.system().fail("known_folder:AppConfig", "no home");
    auto reply = velk::save_app_config_immediate(m_app.app(), m_state);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "Failed to get config dir: no home");
    EXPECT_TRUE(m_state.is_dirty());
    EXPECT_EQ(m_state.last_save(), before);
}

TEST_F(SettingsCommandsTest, NotificationGate)
{
    struct Case {
        char const* name;
        bool registered;
        std::optional<bool> enabled; // the registered record's flag, or the file's
        std::optional<std::string> file;
        bool shown;
    };
    auto file_with = [](bool enabled) {
        auto config = velk::default_config();
        config.notifications_enabled = enabled;
        return *velk::app_config_file_text(config);
    };
    // A registered state decides alone: the second case has a file that allows notifications, yet
    // none is shown. Without a state the file decides, and a file that is absent or cannot be
    // parsed counts as enabled.
    Case const cases[] = {
        { "state enabled", true, true, std::nullopt, true },
        { "state disabled", true, false, file_with(true), false },
        { "no state, file disabled", false, std::nullopt, file_with(false), false },
        { "no state, file enabled", false, std::nullopt, file_with(true), true },
        { "no state, no file", false, std::nullopt, std::nullopt, true },
        { "no state, unreadable file", false, std::nullopt, std::string("{"), true },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // A new app for each case keeps files, registered states and shown notifications from
        // carrying over. The log target set by the fixture stays the same, so the check after the
        // loop can read it.
        testsupport::TestApp app;
        auto file = *app.app().system().known_folder(runtime::KnownFolder::AppConfig) / "app-settings.json";
        if (test.file) {
            fs::create_directories(file.parent_path());
            // The stream is a temporary that closes at the end of this statement, so the text is
            // on file before the gate reads it.
            std::ofstream(file, std::ios::binary) << *test.file;
        }
        if (test.registered) {
            auto config = velk::default_config();
            config.notifications_enabled = *test.enabled;
            app.app().manage(std::make_shared<velk::ConfigState>(config));
        }
        // A suppressed notification is a success as well, so only the number of notifications
        // below tells the two outcomes apart.
        auto result = velk::notify_if_enabled(app.app(), "Title", "Body");
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(app.system().notifications().size(), test.shown ? 1u : 0u);
        if (test.shown) {
            EXPECT_EQ(app.system().notifications()[0].title, "Title");
            EXPECT_EQ(app.system().notifications()[0].body, "Body");
        }
    }

    // The unreadable file was reported, and counted as enabled.
    auto log = read_text(runtime::log::current_file());
    // The expected text stops where the parser's own message begins, so that part is not fixed
    // here.
    EXPECT_NE(log.find("[app_lib::config][WARN] Error reading config, defaulting to enabled: Failed to parse config JSON: "),
        std::string::npos)
        << log;
}

TEST_F(SettingsCommandsTest, NotificationServiceFailureIsReported)
{
    // The default record has notifications enabled, so the call passes the gate and reaches the
    // failing service. With them disabled the failure would never be met.
    m_app.app().manage(std::make_shared<velk::ConfigState>(velk::default_config()));
    m_app.system().fail("show_notification", "no daemon");
    auto result = velk::notify_if_enabled(m_app.app(), "T", "B");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Failed to show notification: no daemon");
}
