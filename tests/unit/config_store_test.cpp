// The settings file: load with migration, validated saves, the cookie-file removal and
// the version reader.

#include "config/config_store.hpp"

#include "support/files.hpp"
#include "support/log_lines.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testsupport::log_lines;
using testsupport::read_text;
using testsupport::write_text;
using velk::AppConfig;

namespace {

// Gives the default settings as file text with only the version changed: a value replaces
// `appVersion`, and nullopt removes the key, as in a record that never had one. Since the same
// argument gives the same text, a test can call it again to check that the file was not touched.
std::string record_with_version(std::optional<std::string> version)
{
    // Starting from the full defaults keeps the other required keys in place, so a load can differ
    // only through the version.
    auto json = velk::app_config_to_json(velk::default_config());
    if (version)
        json["appVersion"] = *version;
    else
        json.erase("appVersion");
    return json.dump(2);
}

// googletest builds a new fixture for each test, so each one starts with its own TestApp. The
// settings file and the cookie file share one folder, which is why a settings migration can reach
// the cookies.
class ConfigStoreTest : public ::testing::Test {
protected:
    // Names of everything in the settings folder, used to show that a save leaves no temporary
    // file behind. They are sorted because a directory iterator promises no order and the tests
    // compare whole lists.
    std::vector<std::string> folder_entries() const
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The files a save has set aside under the `.unreadable-` prefix. The result is unsorted, so a
    // caller may index into it only after checking that there is exactly one.
    std::vector<fs::path> kept_files() const
    {
        std::vector<fs::path> kept;
        for (auto const& entry : fs::directory_iterator(folder()))
            if (entry.path().filename().string().starts_with("app-settings.json.unreadable-"))
                kept.push_back(entry.path());
        return kept;
    }

    void SetUp() override
    {
        // The log goes to a folder outside the settings folder, so folder_entries() does not list
        // it. A failed ASSERT here keeps the test body from running.
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "test-logs", "test", 0 }).has_value());
    }
    // The log target belongs to the process and not to the fixture, so it would carry over into
    // the next test. TearDown runs before `m_app` is destroyed.
    void TearDown() override { runtime::log::clear_target(); }

    runtime::App const& app() const { return m_app.app(); }
    runtime::RecordingSystem& system() { return m_app.system(); }
    // The result is dereferenced unchecked, so neither this nor the path helpers built on it may
    // be called while a `known_folder:AppConfig` failure is set. Tests either clear that failure
    // first or set it as their last step.
    fs::path folder() const { return *m_app.app().system().known_folder(runtime::KnownFolder::AppConfig); }
    fs::path settings_file() const { return folder() / "app-settings.json"; }
    fs::path cookie_file() const { return folder() / "saved_cookies.json"; }

    testsupport::TestApp m_app;
};

} // namespace

// Each part is read on its own: one that is not a number or does not fit becomes 0, and the parts
// after it still count. Text after the digits or after the third part is ignored.
TEST(ParseVersion, ReadsThreeDecimalPartsWithZeroForAnythingElse)
{
    struct Case {
        char const* text;
        velk::ConfigVersion expected;
    };
    // The limit is that of 32 unsigned bits: 4294967295 is kept, 4294967296 becomes 0, and the 7
    // behind it survives. A leading zero does not mean octal, so "010" is 10. A leading space
    // spoils only its own part, so " 1.2" gives 0.2.0.
    Case const cases[] = {
        { "0.4.9", { 0, 4, 9 } },
        { "1", { 1, 0, 0 } },
        { "0.5.0-beta", { 0, 5, 0 } },
        { "abc", { 0, 0, 0 } },
        { "", { 0, 0, 0 } },
        { "1.2.3.4", { 1, 2, 3 } },
        { "+1.+2.+3", { 1, 2, 3 } },
        { "+.1", { 0, 1, 0 } },
        { "1..3", { 1, 0, 3 } },
        { " 1.2", { 0, 2, 0 } },
        { "-1.2.3", { 0, 2, 3 } },
        { "4294967295.4294967296.7", { 4294967295u, 0, 7 } },
        { "010.2", { 10, 2, 0 } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(velk::parse_version(test.text), test.expected);
    }
    EXPECT_LT(velk::parse_version("0.4.9"), velk::parse_version("0.5.0"));
    EXPECT_LT(velk::parse_version("0.4.10"), velk::parse_version("0.5.0"));
    // Equal versions must not compare as less, or a record already at 0.5.0 would go through the
    // 0.5.0 step again and lose its cookies.
    EXPECT_FALSE(velk::parse_version("0.5.0") < velk::parse_version("0.5.0"));
}

// A missing file is a first start and not an error. The caller learns through `migrated` that the
// result differs from what is on disk, as the load itself creates no file and logs nothing.
TEST_F(ConfigStoreTest, NoFileGivesDefaultsMarkedMigrated)
{
    auto loaded = velk::load_config(app());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_TRUE(loaded->migrated);
    EXPECT_EQ(loaded->config, velk::default_config());
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_TRUE(log_lines().empty());
}

// Two separate decisions are checked. Any stored version other than 0.5.1 marks the result as
// migrated, even the newer 0.6.0, but only one below 0.5.0 runs the step that deletes the cookie
// file.
TEST_F(ConfigStoreTest, MigrationByStoredVersion)
{
    struct Case {
        char const* name;
        std::optional<std::string> stored;
        bool migrated;
        bool cookies_kept;
        std::vector<std::string> lines;
    };
    // The log shows the stored text as it was, so "abc" appears as "abc" although it counts as
    // 0.0.0. Only a missing key is shown as 0.0.0.
    auto migrating = [](std::string from) {
        return "[app_lib::config][INFO] [Config] Migrating config from version " + from + " to 0.5.1";
    };
    // The cookie manager's own line falls between the start and the end of the step, so this order
    // also shows that the cookies are deleted before the step is called complete.
    std::vector<std::string> const to_050 = {
        "[app_lib::config][INFO] [Config] Applying migration to 0.5.0",
        "[app_lib::cookie_manager][INFO] [Migration] Deleted saved cookies file",
        "[app_lib::config][INFO] [Config] Migration to 0.5.0 complete",
    };
    // Puts the line naming the stored version in front of the three lines of the 0.5.0 step.
    auto with_050 = [&](std::string first) {
        std::vector<std::string> lines { first };
        lines.insert(lines.end(), to_050.begin(), to_050.end());
        return lines;
    };
    Case const cases[] = {
        { "no appVersion", std::nullopt, true, false, with_050(migrating("0.0.0")) },
        { "0.4.9", "0.4.9", true, false, with_050(migrating("0.4.9")) },
        { "unreadable version", "abc", true, false, with_050(migrating("abc")) },
        { "0.5.0", "0.5.0", true, true, { migrating("0.5.0") } },
        { "0.6.0", "0.6.0", true, true, { migrating("0.6.0") } },
        { "current", "0.5.1", false, true, {} },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // A log folder for each case lets the whole log be compared with `test.lines`, with
        // nothing left over from earlier cases.
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs" / test.name, "test", 0 }).has_value());
        write_text(settings_file(), record_with_version(test.stored));
        // Written anew in each round, because the cases below 0.5.0 delete it.
        write_text(cookie_file(), "[]");

        auto loaded = velk::load_config(app());
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        EXPECT_EQ(loaded->migrated, test.migrated);
        // The version is raised in memory only; the file still holds the stored one until
        // something saves.
        EXPECT_EQ(loaded->config.app_version, "0.5.1");
        EXPECT_EQ(fs::exists(cookie_file()), test.cookies_kept);
        EXPECT_EQ(log_lines(), test.lines);
        // Loading never writes the settings file.
        EXPECT_EQ(read_text(settings_file()), record_with_version(test.stored));
    }
}

// Clearing the cookies is best effort: whether the file is missing or cannot be deleted, the load
// succeeds and the migration runs to its end.
TEST_F(ConfigStoreTest, MigrationWithoutCookieFileOrWithOneThatCannotBeDeleted)
{
    write_text(settings_file(), record_with_version("0.4.0"));
    auto loaded = velk::load_config(app());
    ASSERT_TRUE(loaded.has_value());
    // Index 2 is the cookie line, after "Migrating config" and "Applying migration".
    EXPECT_EQ(log_lines()[2], "[app_lib::cookie_manager][INFO] [Migration] No cookies file to delete");

    ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs2", "test", 0 }).has_value());
    write_text(cookie_file() / "inside", "x"); // a non-empty folder cannot be removed as a file
    // The file still says 0.4.0, since the first load did not write it, so the same migration runs
    // a second time.
    loaded = velk::load_config(app());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->migrated);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[2].starts_with("[app_lib::config][WARN] [Config] Failed to clear cookies during migration: "
                                     "Failed to delete cookies file: "))
        << lines[2];
    EXPECT_EQ(lines[3], "[app_lib::config][INFO] [Config] Migration to 0.5.0 complete");
}

// Each error starts with the step that failed: finding the folder, reading the file or parsing it.
// Only the beginning is compared, because the rest can come from the JSON parser or the system.
TEST_F(ConfigStoreTest, LoadFailuresNameTheirStep)
{
    struct Case {
        char const* name;
        std::function<void()> prepare;
        std::string prefix;
    };
    // The order matters, as all cases share one folder. The case that puts a folder in the file's
    // place comes after those that write text there, and the failing folder lookup comes last
    // because it stays set and would break settings_file() for a later case. The byte 0xff never
    // occurs in UTF-8, and it is reported by the reading step before any JSON is parsed.
    Case const cases[] = {
        { "missing theme",
            [&] {
                auto json = velk::app_config_to_json(velk::default_config());
                json.erase("theme");
                write_text(settings_file(), json.dump());
            },
            "Failed to parse config JSON: missing field `theme`" },
        { "not JSON", [&] { write_text(settings_file(), "{ not json"); }, "Failed to parse config JSON: parse error" },
        { "not UTF-8", [&] { write_text(settings_file(), "{\"theme\": \"\xff\"}"); },
            "Failed to read config file: stream did not contain valid UTF-8" },
        { "a folder", [&] { fs::remove(settings_file()); fs::create_directories(settings_file()); },
            "Failed to read config file: " },
        { "no settings folder", [&] { system().fail("known_folder:AppConfig", "no home"); },
            "Failed to get config dir: no home" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        test.prepare();
        auto loaded = velk::load_config(app());
        ASSERT_FALSE(loaded.has_value());
        EXPECT_TRUE(loaded.error().starts_with(test.prefix)) << loaded.error();
    }
}

// The file must hold exactly what app_config_file_text() gives for the record, so this test needs
// no copy of the format.
TEST_F(ConfigStoreTest, SaveWritesTheWholeRecord)
{
    auto config = velk::default_config();
    config.theme = "dark";
    ASSERT_TRUE(velk::save_config(app(), config).has_value());
    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(config));
    EXPECT_EQ(log_lines(), std::vector<std::string> { "[app_lib::config][INFO] [Config] Successfully saved to disk" });
    // Nothing but the settings file and the folder's lock is left in the folder.
    EXPECT_EQ(folder_entries(), (std::vector<std::string> { ".lock", "app-settings.json" }));

    // A second save with no change writes the same text again.
    ASSERT_TRUE(velk::save_config(app(), config).has_value());
    EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(config));
}

// An empty address is not the same as none. It brings a warning but does not block the save, and
// it is not turned into null on the way.
TEST_F(ConfigStoreTest, EmptyAddressesAreWarnedAboutAndStillWritten)
{
    auto config = velk::default_config();
    config.environment_url = "";
    config.last_opened_url = "";
    ASSERT_TRUE(velk::save_config(app(), config).has_value());
    // Both warnings come before the success line, so validation has finished by the time the file
    // is reported as saved.
    EXPECT_EQ(log_lines(),
        (std::vector<std::string> {
            "[app_lib::config][WARN] [Config] Validation warning: environmentUrl is empty string (should be null or valid URL)",
            "[app_lib::config][WARN] [Config] Validation warning: lastOpenedUrl is empty string (should be null or valid URL)",
            "[app_lib::config][INFO] [Config] Successfully saved to disk",
        }));
    auto read = velk::parse_app_config_text(read_text(settings_file()));
    ASSERT_TRUE(read.has_value());
    // Read back as an optional that holds an empty string, not as nullopt.
    EXPECT_EQ(read->environment_url, std::optional<std::string>(""));
}

// Goes through the steps of a save in order: finding the folder, turning the record into text,
// writing it and putting it in place. After each failure the earlier file must still be whole.
TEST_F(ConfigStoreTest, SaveFailuresNameTheirStepAndKeepTheOldFile)
{
    system().fail("known_folder:AppConfig", "no home");
    auto saved = velk::save_config(app(), velk::default_config());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Failed to get config dir: no home");
    // Must come before settings_file() is used below, which needs the folder lookup to work.
    system().clear_failures();

    auto good = velk::default_config();
    good.language = "en";
    ASSERT_TRUE(velk::save_config(app(), good).has_value());
    // The text of the last good save, which the failed saves below must leave unchanged.
    auto before = read_text(settings_file());

    auto bad = velk::default_config();
    // A lone 0xff is not valid UTF-8, so the record cannot become JSON text and the save ends
    // before it touches the file.
    bad.theme = "\xff";
    saved = velk::save_config(app(), bad);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("Failed to serialize config: ")) << saved.error();
    EXPECT_EQ(read_text(settings_file()), before);

    // The disk is full: the new text cannot be written and the old file stays whole. (A
    // file size limit stands in for the full disk; it also holds as root.)
    {
        // By default SIGXFSZ ends the process when a write passes the size limit. While it is
        // ignored, the write fails with EFBIG instead, which is the "File too large" below.
        auto ignored = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit {};
        ::getrlimit(RLIMIT_FSIZE, &old_limit);
        // Copied so that the hard limit stays as it was; with only the soft limit lowered, the old
        // value can be set again without privileges.
        rlimit small = old_limit;
        small.rlim_cur = 100;
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The limit holds for the whole process, so only the save runs under it. The checks wait
        // until limit and signal are restored, because a failing ASSERT returns at once and would
        // leave both changed.
        saved = velk::save_config(app(), velk::default_config());
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, ignored);
    }
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Failed to write config file: File too large");
    EXPECT_EQ(read_text(settings_file()), before);
    EXPECT_EQ(folder_entries(), (std::vector<std::string> { ".lock", "app-settings.json" }));

    // The file's place is taken by a folder: the write fails and nothing is half-written.
    fs::remove(settings_file());
    // With something inside, the folder cannot simply be replaced by renaming a file over it.
    fs::create_directories(settings_file() / "inside");
    saved = velk::save_config(app(), velk::default_config());
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("Failed to write config file: ")) << saved.error();
    EXPECT_EQ(folder_entries(), (std::vector<std::string> { ".lock", "app-settings.json" }));
}

// A failed load leaves the bad file where it is. The next save moves it to a name of its own
// before writing, so the old content can still be recovered.
TEST_F(ConfigStoreTest, AnUnreadableFileIsKeptBesideTheFirstSave)
{
    struct Case {
        char const* name;
        std::string text;
    };
    Case const cases[] = {
        { "not JSON", "{ \"theme\": " },
        { "a required key missing",
            [] {
                auto json = velk::app_config_to_json(velk::default_config());
                json.erase("theme");
                return json.dump(2);
            }() },
        { "not UTF-8", "\xff\xfe" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // The log holds the earlier cases' lines too; this case's begin here.
        auto const earlier = log_lines().size();
        write_text(settings_file(), test.text);
        ASSERT_FALSE(velk::load_config(app()).has_value());

        auto config = velk::default_config();
        config.zoom_level = 1.1;
        ASSERT_TRUE(velk::save_config(app(), config).has_value());
        EXPECT_EQ(read_text(settings_file()), *velk::app_config_file_text(config));
        auto kept = kept_files();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(read_text(kept[0]), test.text);
        auto lines = log_lines();
        ASSERT_GT(lines.size(), earlier);
        // The warning is the first new line of the case, so the failed load logged nothing itself.
        // The bracket at its end carries the reason the file could not be read.
        EXPECT_TRUE(lines[earlier].starts_with("[app_lib::config][WARN] [Config] Kept the unreadable settings file as "
            + kept[0].string() + " (Failed to "))
            << lines[earlier];

        // The file is readable now: later saves keep nothing more.
        ASSERT_TRUE(velk::save_config(app(), velk::default_config()).has_value());
        EXPECT_EQ(kept_files().size(), 1u);
        // Removed so that the next case can again expect exactly one kept file.
        fs::remove(kept[0]);
    }
}

// Two child processes save over each other while the parent keeps reading. Each read must find one
// of the two records whole, which a lock within a single process could not ensure.
TEST(SettingsFileAcrossProcesses, TwoProcessesSavingAtOnceLeaveOneWholeRecord)
{
    // Large records, so that a write takes long enough for two to meet.
    testsupport::TempDir dir;
    // The records differ in both letter and length, so a mixture or a cut-off text equals neither
    // of them.
    auto record = [](char letter, std::size_t size) {
        auto config = velk::default_config();
        config.theme = std::string(size, letter);
        return *velk::app_config_file_text(config);
    };
    std::string const texts[] = { record('a', 256 * 1024), record('b', 128 * 1024) };
    std::vector<pid_t> writers;
    for (auto const& text : texts) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it neither runs the rest of the test program nor
        // destroys its copy of `dir`, which stands for the folder still in use by the others.
        if (pid == 0) {
            for (int round = 0; round < 100; ++round)
                if (!velk::write_settings_file(dir.path(), text))
                    ::_exit(1);
            ::_exit(0);
        }
        writers.push_back(pid);
    }

    int torn = 0;
    int reads = 0;
    std::vector<int> statuses(writers.size(), -1);
    // Polls each child that has not ended and tells whether one still runs. It goes through all of
    // them instead of stopping at the first, so a child that ends is collected in the same round.
    auto running = [&] {
        bool any = false;
        for (std::size_t i = 0; i < writers.size(); ++i)
            if (statuses[i] == -1 && ::waitpid(writers[i], &statuses[i], WNOHANG) == 0) {
                // waitpid returned 0, so the child has not ended and the status means nothing yet;
                // -1 keeps it marked as running.
                statuses[i] = -1;
                any = true;
            }
        return any;
    };
    while (running()) {
        auto text = read_text(dir.path() / "app-settings.json");
        ++reads;
        // Empty text is not counted as torn, because a read can come before either writer has made
        // the file.
        if (!text.empty() && text != texts[0] && text != texts[1])
            ++torn;
    }
    // A child whose write failed left with 1, which shows here as a status other than a clean 0.
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    auto last = read_text(dir.path() / "app-settings.json");
    EXPECT_TRUE(last == texts[0] || last == texts[1]);
    // No temporary file is left, and no whole record was taken for an unreadable one.
    for (auto const& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == ".lock" || entry.path().filename() == "app-settings.json") << entry.path();
}

// The same promise between threads of one process: 8 threads save 10 times each, and the file must
// end up as exactly one of their records.
TEST_F(ConfigStoreTest, ConcurrentSavesNeverMixTwoRecords)
{
    std::vector<AppConfig> configs;
    for (int i = 0; i < 8; ++i) {
        auto config = velk::default_config();
        // Lengths run from 1000 for 'a' to 4500 for 'h', so the rest of a longer record behind a
        // shorter one would show.
        config.theme = std::string(static_cast<std::size_t>(1000 + i * 500), static_cast<char>('a' + i));
        configs.push_back(config);
    }
    std::vector<std::thread> threads;
    for (auto const& config : configs)
        threads.emplace_back([&, config] {
            // A failing ASSERT returns from the lambda only, so it ends this thread's rounds while
            // the others go on.
            for (int round = 0; round < 10; ++round)
                ASSERT_TRUE(velk::save_config(app(), config).has_value());
        });
    for (auto& thread : threads)
        thread.join();
    auto read = velk::parse_app_config_text(read_text(settings_file()));
    ASSERT_TRUE(read.has_value()) << read.error();
    // Which record wins is left open, as it depends on the order of the threads.
    EXPECT_NE(std::find(configs.begin(), configs.end(), *read), configs.end());
}

// Having no file to delete counts as success and is only logged, so the call can be repeated. An
// unknown folder is an error.
TEST_F(ConfigStoreTest, DeletingTheCookieFile)
{
    ASSERT_TRUE(velk::delete_saved_cookies_file(app()).has_value());
    write_text(cookie_file(), "[]");
    ASSERT_TRUE(velk::delete_saved_cookies_file(app()).has_value());
    EXPECT_FALSE(fs::exists(cookie_file()));
    EXPECT_EQ(log_lines(),
        (std::vector<std::string> {
            "[app_lib::cookie_manager][INFO] [Migration] No cookies file to delete",
            "[app_lib::cookie_manager][INFO] [Migration] Deleted saved cookies file",
        }));
    system().fail("known_folder:AppConfig", "gone");
    auto deleted = velk::delete_saved_cookies_file(app());
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error(), "Failed to get app data dir: gone");
}
