// Data protected for the current user: the sealed form, the recording double, and the
// Linux implementation against a secret store of the test's own (a private session bus
// with gnome-keyring unlocked for the test), and without one.

#include "support/files.hpp"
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

// A child process with its own environment; stopped (TERM, then waited for) when dropped.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> const& env, std::string const& input = {})
    {
        int in[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        auto args = pointers(argv);
        auto envp = pointers(env);
        EXPECT_EQ(posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()), 0) << argv[0];
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (!input.empty()) {
            EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        }
        ::close(in[1]);
    }
    ~Child()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    static std::vector<char*> pointers(std::vector<std::string> const& strings)
    {
        std::vector<char*> out;
        for (auto const& s : strings)
            out.push_back(const_cast<char*>(s.c_str()));
        out.push_back(nullptr);
        return out;
    }

private:
    pid_t m_pid { -1 };
};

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
    ::waitpid(pid, nullptr, 0);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A session bus that starts no services by itself, and the folders of a user of its own.
class PrivateSession {
public:
    PrivateSession()
    {
        fs::create_directories(path("home"));
        fs::create_directories(path("run"));
        fs::permissions(path("run"), fs::perms::owner_all);
        auto socket = path("bus").string();
        write_text(path("bus.conf"), "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                     "<busconfig><type>session</type><listen>unix:path="
            + socket + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        m_env = {
            "HOME=" + path("home").string(),
            "XDG_CONFIG_HOME=" + path("config").string(),
            "XDG_DATA_HOME=" + path("data").string(),
            "XDG_CACHE_HOME=" + path("cache").string(),
            "XDG_RUNTIME_DIR=" + path("run").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket,
            "PATH=/usr/bin:/bin",
        };
        m_bus.emplace(std::vector<std::string> { "dbus-daemon", "--config-file=" + path("bus.conf").string(), "--nofork",
                          "--nopidfile" },
            m_env);
        EXPECT_TRUE(wait_until([&] { return fs::exists(socket); })) << "the private bus did not start";
    }

    // gnome-keyring's secret service, its login keyring made and unlocked with a password.
    void start_secret_store()
    {
        m_keyring.emplace(std::vector<std::string> { "gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock" },
            m_env, "test-password");
    }

    [[nodiscard]] fs::path path(std::string const& below) const { return m_dir.path() / below; }
    [[nodiscard]] std::vector<std::string> const& env() const { return m_env; }

    template<typename Condition>
    static bool wait_until(Condition condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    TempDir m_dir;
    std::vector<std::string> m_env;
    // Stopped in reverse order: the keyring before its bus.
    std::optional<Child> m_bus;
    std::optional<Child> m_keyring;
};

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

} // namespace
