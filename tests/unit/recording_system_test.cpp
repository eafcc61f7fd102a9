// The recording test double of the system services.

#include "support/test_app.hpp"

#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using runtime::InstanceRole;
using runtime::KnownFolder;
using runtime::RecordingSystem;
using testsupport::TempDir;

// Checks the recording system on its own, without an application, since the plugin tests base
// their conclusions on it. It maps known folders below a root, fails an operation by name until
// told otherwise, keeps a record of requests and replays a second start to the handler that
// claimed the slot. Each test makes its own temporary folder and system, so neither records nor
// failures pass from one test to another.
TEST(RecordingSystem, FoldersLieBelowTheRootAndAreCreatedOnDemand)
{
    struct Case {
        KnownFolder folder;
        char const* below;
    };
    Case const cases[] = {
        { KnownFolder::AppConfig, "config" },
        { KnownFolder::AppLog, "logs" },
        { KnownFolder::AppData, "data" },
        { KnownFolder::AppCache, "cache" },
        { KnownFolder::Downloads, "Downloads" },
        { KnownFolder::Temp, "tmp" },
        { KnownFolder::Resource, "resources" },
        { KnownFolder::Applications, "applications" },
        { KnownFolder::Autostart, "autostart" },
    };
    TempDir dir;
    RecordingSystem system(dir.path());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.below);
        // Each case names a different folder, so none can have been made by an earlier case. The
        // folder has to appear through the call to `known_folder` and not when the system is
        // constructed.
        EXPECT_FALSE(fs::exists(dir.path() / c.below));
        auto folder = system.known_folder(c.folder);
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, dir.path() / c.below);
        EXPECT_TRUE(fs::is_directory(*folder));
    }
}

TEST(RecordingSystem, FailsTheNamedOperationUntilCleared)
{
    TempDir dir;
    RecordingSystem system(dir.path());
    using Call = std::function<std::optional<std::string>(RecordingSystem&)>;
    // Reduces results with different value types to one form: the error text, or nullopt on
    // success. It tests whether the result holds a value, not what the value is, so
    // `is_autostart_enabled` holding false still counts as success.
    auto error_of = [](auto const& result) -> std::optional<std::string> {
        if (result)
            return std::nullopt;
        return result.error();
    };
    struct Case {
        char const* operation;
        Call call;
    };
    // The names are the keys `fail` expects. Known folders add the folder after a colon, which
    // lets a test break one of them.
    Case const cases[] = {
        { "known_folder:Downloads", [&](auto& s) { return error_of(s.known_folder(KnownFolder::Downloads)); } },
        { "executable_path", [&](auto& s) { return error_of(s.executable_path()); } },
        { "restart", [&](auto& s) { return error_of(s.restart()); } },
        { "open_url", [&](auto& s) { return error_of(s.open_url("https://x.test")); } },
        { "open_path", [&](auto& s) { return error_of(s.open_path("/x")); } },
        { "show_notification", [&](auto& s) { return error_of(s.show_notification("t", "b")); } },
        { "register_url_scheme", [&](auto& s) { return error_of(s.register_url_scheme("velk")); } },
        { "enable_autostart", [&](auto& s) { return error_of(s.enable_autostart({})); } },
        { "disable_autostart", [&](auto& s) { return error_of(s.disable_autostart()); } },
        { "is_autostart_enabled", [&](auto& s) { return error_of(s.is_autostart_enabled()); } },
        { "claim_single_instance",
            [&](auto& s) {
                // A claim reports no error of its own kind: a failed one comes back with the role
                // Alone and the cause in `problem`, so it is translated by hand.
                auto claim = s.claim_single_instance({}, "/", {});
                return claim.role == InstanceRole::Alone ? std::optional(claim.problem) : std::nullopt;
            } },
        { "run_process", [&](auto& s) { return error_of(s.run_process({ "true" })); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.operation);
        system.fail(c.operation, std::string("broken: ") + c.operation);
        // Each operation is called twice, first with its failure set and then after clearing. The
        // second call shows that it works by itself and that the error came from the injected
        // failure.
        EXPECT_EQ(c.call(system), std::string("broken: ") + c.operation);
        system.clear_failures();
        EXPECT_EQ(c.call(system), std::nullopt);
    }

    // A failure of one folder leaves the others alone.
    system.fail("known_folder:Downloads", "no downloads");
    EXPECT_TRUE(system.known_folder(KnownFolder::AppConfig));
    EXPECT_FALSE(system.known_folder(KnownFolder::Downloads));
}

TEST(RecordingSystem, RecordsWhatWasAskedOfIt)
{
    TempDir dir;
    RecordingSystem system(dir.path());
    ASSERT_TRUE(system.open_url("https://x.test/a"));
    ASSERT_TRUE(system.open_path(dir.path() / "Downloads"));
    ASSERT_TRUE(system.show_notification("Downloaden mislukt", "schijf vol"));
    ASSERT_TRUE(system.register_url_scheme("velk-qv-desktop"));
    ASSERT_TRUE(system.restart());

    // Sets the answer for later processes; `run_process` records the command and returns this
    // output without starting `reg`.
    system.set_process_output({ 2, "out", "err" });
    auto output = system.run_process({ "reg", "query" });
    ASSERT_TRUE(output);
    // A process that ends with code 2 is still a successful call. The result's error is for a
    // process that could not be run at all.
    EXPECT_EQ(output->exit_code, 2);
    EXPECT_EQ(output->standard_output, "out");
    EXPECT_EQ(output->standard_error, "err");

    // Addresses and paths share one list in call order, with paths kept as strings.
    EXPECT_EQ(system.opened(), (std::vector<std::string> { "https://x.test/a", (dir.path() / "Downloads").string() }));
    ASSERT_EQ(system.notifications().size(), 1u);
    EXPECT_EQ(system.notifications()[0].title, "Downloaden mislukt");
    EXPECT_EQ(system.notifications()[0].body, "schijf vol");
    EXPECT_EQ(system.registered_schemes(), std::vector<std::string> { "velk-qv-desktop" });
    // One entry per process, each holding its full argument list, program name first.
    EXPECT_EQ(system.processes(), (std::vector<std::vector<std::string>> { { "reg", "query" } }));
    EXPECT_EQ(system.restarts(), 1);
}

TEST(RecordingSystem, AutostartAndArguments)
{
    TempDir dir;
    RecordingSystem system(dir.path());
    EXPECT_EQ(system.is_autostart_enabled(), false);
    ASSERT_TRUE(system.enable_autostart({}));
    EXPECT_EQ(system.is_autostart_enabled(), true);
    ASSERT_TRUE(system.disable_autostart());
    EXPECT_EQ(system.is_autostart_enabled(), false);

    // Until arguments are set, the list holds just the executable's path, like a start without
    // arguments.
    EXPECT_EQ(system.arguments(), std::vector<std::string> { system.executable_path()->string() });
    // Replaces the whole list, so the program name has to be given as its first element.
    system.set_arguments({ "/bin/velk", "velk://x" });
    EXPECT_EQ(system.arguments(), (std::vector<std::string> { "/bin/velk", "velk://x" }));
}

TEST(RecordingSystem, ASecondStartReachesTheClaimedHandler)
{
    TempDir dir;
    RecordingSystem system(dir.path());
    // Before a claim nobody listens; the start is dropped.
    system.start_second_instance({ "/bin/velk" }, "/");

    // Holds the arguments and working directory of each delivered start, so the number of calls
    // can be checked along with their contents.
    std::vector<std::pair<std::vector<std::string>, std::string>> calls;
    auto role = system.claim_single_instance({ "/bin/velk" }, "/home",
        [&](std::vector<std::string> argv, std::string cwd) { calls.emplace_back(std::move(argv), std::move(cwd)); });
    // The claim finds the slot free and becomes Primary, the role that receives later starts.
    EXPECT_EQ(role.role, InstanceRole::Primary);

    system.start_second_instance({ "/bin/velk", "velk://a" }, "/work");
    // Exactly one call: the start made before the claim was not kept for later delivery, and the
    // claim's own arguments were not passed to the handler.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, (std::vector<std::string> { "/bin/velk", "velk://a" }));
    EXPECT_EQ(calls[0].second, "/work");
}
