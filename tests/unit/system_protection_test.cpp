// Data protected for the current user: the sealed form, the recording double, and the
// Linux implementation against a secret store of the test's own (a private session bus
// with gnome-keyring unlocked for the test, or a stand-in that holds its prompts), and
// without one.

#include "support/files.hpp"
#include "support/private_session.hpp"
#include "support/test_app.hpp"

#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::PrivateSession;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

namespace {

TEST(RecordingProtection, SealsOpensAndStandsInForAMissingStore)
{
    TempDir dir;
    runtime::RecordingSystem system(dir.path());
    auto sealed = system.protect_data("[{\"value\":\"secret\"}]");
    ASSERT_TRUE(sealed && *sealed);
    EXPECT_TRUE(runtime::is_protected_data(**sealed));
    EXPECT_EQ((*sealed)->find("secret"), std::string::npos);
    EXPECT_EQ(system.unprotect_data(**sealed).value(), "[{\"value\":\"secret\"}]");

    // Two seals of the same text differ: each has its own nonce.
    EXPECT_NE(**system.protect_data("x"), **system.protect_data("x"));

    auto cut = (*sealed)->substr(0, 20);
    EXPECT_EQ(system.unprotect_data(cut).error(), "the protected data is cut short");
    runtime::RecordingSystem other(dir.path());
    ASSERT_TRUE(other.protect_data("y"));
    EXPECT_EQ(other.unprotect_data(**sealed).error(), "the protected data is damaged or was sealed with another key");

    system.set_secret_store(false);
    auto none = system.protect_data("x");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_FALSE(runtime::is_protected_data("[]"));
    EXPECT_FALSE(runtime::is_protected_data(""));
}

// Runs the probe and gives what it printed, without the newline.
std::string run_probe(std::vector<std::string> args, std::vector<std::string> const& env)
{
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), VELK_SECRET_PROBE);
    auto argv = Child::pointers(args);
    auto envp = Child::pointers(env);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t count; (count = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        text += "ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(LinuxProtection, KeyLivesInTheSecretStoreAndOpensOnlyWhatItSealed)
{
    PrivateSession session;
    session.start_secret_store();
    auto file = session.path("sealed").string();
    // The keyring takes a moment to claim its name; until then there is no store.
    std::string answer;
    ASSERT_TRUE(PrivateSession::wait_until([&] {
        answer = run_probe({ "seal", "nl.velk.test", "[{\"value\":\"secret\"}]", file }, session.env());
        return answer != "unavailable";
    }));
    ASSERT_EQ(answer, "sealed");
    auto content = read_text(file);
    EXPECT_TRUE(runtime::is_protected_data(content));
    EXPECT_EQ(content.find("secret"), std::string::npos);

    // Another process finds the same key in the store.
    EXPECT_EQ(run_probe({ "open", "nl.velk.test", file }, session.env()), "plain: [{\"value\":\"secret\"}]");
    auto second = session.path("second").string();
    EXPECT_EQ(run_probe({ "seal", "nl.velk.test", "again", second }, session.env()), "sealed");
    EXPECT_EQ(run_probe({ "open", "nl.velk.test", file }, session.env()), "plain: [{\"value\":\"secret\"}]");

    EXPECT_EQ(run_probe({ "open", "nl.velk.other", file }, session.env()), "error: the protection key is not in the secret store");
    content.back() ^= 1;
    write_text(file, content);
    EXPECT_EQ(run_probe({ "open", "nl.velk.test", file }, session.env()),
        "error: the protected data is damaged or was sealed with another key");
}

TEST(LinuxProtection, WithoutSecretStoreNothingIsSealed)
{
    PrivateSession session;
    auto file = session.path("sealed").string();
    EXPECT_EQ(run_probe({ "seal", "nl.velk.test", "text", file }, session.env()), "unavailable");
    EXPECT_FALSE(fs::exists(file));
    write_text(file, std::string("\x89SEALED\x01", 8) + std::string(60, 'x'));
    EXPECT_EQ(run_probe({ "open", "nl.velk.test", file }, session.env()),
        "error: no secret store is available to open the protected data");

    auto no_bus = session.env();
    for (auto& entry : no_bus)
        if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS="))
            entry = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + session.path("nothing").string();
    EXPECT_EQ(run_probe({ "seal", "nl.velk.test", "text", file }, no_bus), "unavailable");
}

// A keyring that waits for its user (a password for a new keyring, an unlock) and nobody
// answers: each call is given up on in its time, its prompt dismissed, and the process
// goes on; once the store answers, the data is sealed.
TEST(LinuxProtection, AStoreThatHoldsItsPromptsIsGivenUpOnInTime)
{
    PrivateSession session;
    auto const hold = session.path("hold"), record = session.path("record"), ready = session.path("ready");
    write_text(hold, "");
    session.start({ "/usr/bin/python3", VELK_HELD_SECRETS, hold.string(), record.string(), ready.string(),
        session.path("state.json").string() });
    ASSERT_TRUE(PrivateSession::wait_until([&] { return fs::exists(ready); }));
    auto const recorded = [&](std::string const& line) {
        return PrivateSession::wait_until([&] { return read_text(record).find(line + "\n") != std::string::npos; });
    };
    auto const file = session.path("sealed").string();

    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_probe({ "seal", "nl.velk.test", "text", file, "2" }, session.env()), "unavailable\nunavailable");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(recorded("held new-keyring"));
    EXPECT_TRUE(recorded("dismissed new-keyring"));

    fs::remove(hold);
    EXPECT_EQ(run_probe({ "seal", "nl.velk.test", "text", file }, session.env()), "sealed");
    EXPECT_TRUE(recorded("completed new-keyring"));

    // Twice in one process, as above: a process that ends right after a time-out may end
    // before the cancel reaches the store, and only the first call's dismissal is looked for.
    write_text(hold, "");
    EXPECT_EQ(run_probe({ "open", "nl.velk.test", file, "2" }, session.env()),
        "error: the secret store did not answer within 15 s\nerror: the secret store did not answer within 15 s");
    EXPECT_TRUE(recorded("dismissed unlock"));
    fs::remove(hold);
    EXPECT_EQ(run_probe({ "open", "nl.velk.test", file }, session.env()), "plain: text");
}

} // namespace
