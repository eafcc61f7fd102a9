// Deeply nested JSON from outside, by every way it comes in: a page's bridge message and
// each place an argument can hold a value, the settings file and the single-instance
// hand-over. Each is refused with a clear error before anything recurses over it, and the
// program goes on.

#include "config/config_state.hpp"
#include "lib/app_builder.hpp"
#include "manifest/app_context.hpp"

#include "support/files.hpp"
#include "support/program.hpp"
#include "support/test_app.hpp"

#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using runtime::Json;
using namespace std::chrono_literals;

namespace {

// An array nested `depth` deep: "[[[...]]]".
std::string nested(std::size_t depth)
{
    // The brackets balance, so the text is valid JSON and its depth is the one thing to refuse;
    // nested(2) is "[[]]".
    return std::string(depth, '[') + std::string(depth, ']');
}

constexpr std::size_t hostile_depth = 100000; // 200 KB of brackets

// One text for all places: the refusal comes from parsing the whole message, before a command is
// picked or an argument is read.
std::string const refused = "the call's message is not valid JSON: JSON nested deeper than 256 levels";

class DeepInputTest : public ::testing::Test {
protected:
    // Called by the test rather than from SetUp, so that a test can put files in place through
    // `prepare` before the program reads them.
    void start(testsupport::TestApp::Prepare prepare = {}) { m_app = testsupport::start_program(std::move(prepare)); }
    void TearDown() override
    {
        // The program goes before the log target it wrote to, so whatever it logs while ending
        // still has somewhere to go.
        m_app.reset();
        runtime::log::clear_target();
    }

    // A command every page may send, which answers at once: the program is alive.
    bool alive()
    {
        auto reply = m_app->driver().invoke("main", "get_window_layout", { { "windowId", "main" } });
        return reply.ok;
    }

    std::unique_ptr<testsupport::TestApp> m_app;
};

} // namespace

TEST_F(DeepInputTest, BridgeMessagesAndEveryArgumentPlaceAreRefused)
{
    start();
    auto const deep = nested(hostile_depth);
    struct Case {
        char const* place;
        std::string members; // after the id
    };
    // The members are raw text, so the test itself never builds a Json value this deep. The last
    // row finds the edge: the message object and its payload object take two levels, and
    // nested(255) brings the depth to 257, one more than the 256 allowed.
    Case const cases[] {
        { "the payload itself", R"("cmd":"get_window_layout","payload":)" + deep },
        { "a record argument", R"("cmd":"open_tab","payload":{"windowId":"main","tabConfig":)" + deep + "}" },
        { "the settings record", R"("cmd":"update_app_config","payload":{"config":)" + deep + "}" },
        { "an optional value", R"("cmd":"create_window","payload":{"windowType":"detached","options":)" + deep + "}" },
        { "a value handed over as it is", R"("cmd":"process_file_drop","payload":{"windowId":"main","filePaths":[],"position":)" + deep + "}" },
        { "a list of strings", R"("cmd":"handle_file_drop","payload":{"webviewId":"main","filePaths":)" + deep + R"(,"position":1})" },
        { "a plugin's argument", R"("cmd":"plugin:event|emit","payload":{"event":"x","payload":)" + deep + "}" },
        { "an object nested deep", R"("cmd":"get_window_layout","payload":{"windowId":"main","x":)"
                + [] {
                      // Each level opens with more than one character, so the text is built in a
                      // loop; at depth 2 it would be {"a":{"a":1}}.
                      std::string text;
                      for (std::size_t i = 0; i < hostile_depth; ++i)
                          text += R"({"a":)";
                      text += "1";
                      text += std::string(hostile_depth, '}');
                      return text;
                  }()
                + "}" },
        { "just past the bound", R"("cmd":"process_file_drop","payload":{"windowId":"main","filePaths":[],"position":)" + nested(255) + "}" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.place);
        auto reply = m_app->driver().invoke_text("main", c.members);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, Json(refused));
        // Asked after each case, so a case that leaves the program unable to answer is caught
        // under its own name.
        EXPECT_TRUE(alive());
    }

    // Within the bound the value goes through to its command.
    auto within = m_app->driver().invoke_text("main",
        R"("cmd":"process_file_drop","payload":{"windowId":"main","filePaths":[],"position":)" + nested(250) + "}");
    // The error is the command's own, which shows that the value came through the parser: 250
    // levels and the two objects around them make 252.
    EXPECT_EQ(within.value, Json("No focused tab found"));
}

TEST_F(DeepInputTest, ASettingsFileNestedDeepIsUnreadableAndKept)
{
    auto const deep = nested(hostile_depth);
    std::filesystem::path file;
    start([&](runtime::RecordingSystem& system) {
        // The path comes from the system the program is about to use, and is kept outside the
        // lambda so that the test can read the file again afterwards.
        file = *system.known_folder(runtime::KnownFolder::AppConfig) / "app-settings.json";
        testsupport::write_text(file, deep);
    });
    auto log = testsupport::read_text(runtime::log::current_file());
    EXPECT_NE(log.find("[app_lib][ERROR] Failed to parse config JSON: JSON nested deeper than 256 levels\n"), std::string::npos);
    auto state = m_app->app().state<velk::ConfigState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->config(), velk::default_config());
    // The defaults live in memory only. Writing them back at start would destroy settings the user
    // might still repair by hand.
    EXPECT_EQ(testsupport::read_text(file), deep);
    EXPECT_TRUE(alive());
}

namespace {

// The single-instance slot of a test identifier in a runtime folder of the test's own.
class RuntimeFolder {
public:
    RuntimeFolder()
    {
        // The old value is kept as an optional, because a variable that was not set must be unset
        // again, not set to an empty string. The folder gets mode 0700 since a runtime directory
        // has to be open to its owner alone.
        char const* old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            m_old = old;
        std::filesystem::create_directories(m_dir.path() / "run");
        ::chmod((m_dir.path() / "run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (m_dir.path() / "run").c_str(), 1);
    }
    // This body runs before m_dir is destroyed, so the variable is put back before the folder it
    // points to goes.
    ~RuntimeFolder()
    {
        if (m_old)
            ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    [[nodiscard]] std::filesystem::path socket(std::string const& identifier) const
    {
        return m_dir.path() / "run" / identifier / "instance.sock";
    }

private:
    testsupport::TempDir m_dir;
    std::optional<std::string> m_old;
};

// Sends one hand-over frame (a four-byte big-endian length, then the text) and gives the
// byte the running instance answers with, if any.
std::optional<unsigned char> send_frame(std::filesystem::path const& socket, std::string const& text)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size; snprintf stays within it and ends the text with a zero byte.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    // Bounds the wait for the answer at five seconds, so an instance that drops the frame without
    // a word cannot hang the test.
    timeval timeout { 5, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::optional<unsigned char> answer;
    if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0) {
        auto size = static_cast<std::uint32_t>(text.size());
        // The deep frame below is 200019 bytes long, 0x30D53, so its header is 00 03 0D 53.
        std::array<unsigned char, 4> header { static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
            static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size) };
        unsigned char byte = 0;
        // A short write counts as failure and leaves the answer empty, the same as a failed
        // connect or a connection closed without a byte.
        if (::write(fd, header.data(), header.size()) == 4 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
            && ::read(fd, &byte, 1) == 1)
            answer = byte;
    }
    ::close(fd);
    return answer;
}

} // namespace

TEST(DeepHandOver, AFrameNestedDeepIsDroppedAndTheNextStillArrives)
{
    // Declared first and so destroyed last: the runtime folder outlives both systems, as the mutex
    // and the list outlive the callback that uses them.
    RuntimeFolder folder;
    std::string const identifier = "nl.velk.deep-test";
    std::mutex mutex;
    std::vector<std::vector<std::string>> received;
    auto first = runtime::make_linux_system(identifier, "Velk Test");
    // The callback may run on another thread than the test's, hence the lock here and around the
    // checks at the end.
    auto role = first->claim_single_instance({ "/usr/bin/velk" }, "/", [&](std::vector<std::string> argv, std::string) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(argv));
    });
    ASSERT_EQ(role.role, runtime::InstanceRole::Primary) << role.problem;

    // Complete but for its depth. The answer byte is ignored: what counts is that nothing reaches
    // the callback.
    auto deep = R"({"argv":)" + nested(hostile_depth) + R"(,"cwd":"/"})";
    (void)send_frame(folder.socket(identifier), deep);

    auto second = runtime::make_linux_system(identifier, "Velk Test");
    // The second claim finds the first instance under the same identifier and hands its arguments
    // over. It needs no callback, as it does not become the primary.
    auto handed = second->claim_single_instance({ "/usr/bin/velk", "velk-qv-desktop://after" }, "/tmp", {});
    ASSERT_EQ(handed.role, runtime::InstanceRole::Secondary) << handed.problem;
    std::lock_guard lock(mutex);
    // Read without waiting, so a hand-over has to reach the callback before the second claim
    // returns. One entry means the deep frame added none.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (std::vector<std::string> { "/usr/bin/velk", "velk-qv-desktop://after" }));
}
