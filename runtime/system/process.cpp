#include "system/process.hpp"

#include "runtime/engine_environment.hpp"

#include "system/session_bus.hpp"
#include "system/text_file.hpp"
#include "system/unique_fd.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace runtime::system {

namespace {

// posix_spawn takes the arguments as a null-terminated array of C strings.
std::vector<char*> c_arguments(std::vector<std::string> const& argv)
{
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (auto const& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnActions {
public:
    SpawnActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnActions()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnActions(SpawnActions const&) = delete;
    SpawnActions& operator=(SpawnActions const&) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions {};
    bool m_ok { false };
};

Result<pid_t> spawn(std::vector<std::string> const& argv, posix_spawn_file_actions_t const* actions)
{
    if (argv.empty() || argv.front().empty())
        return fail("Failed to start a process: no program given");
    auto pointers = c_arguments(argv);
    auto environment = environment_for_other_programs();
    pid_t pid = 0;
    int error = ::posix_spawnp(&pid, argv.front().c_str(), actions, nullptr, pointers.data(), environment.data());
    if (error != 0)
        return fail(fmt::format("Failed to start {}: {}", argv.front(), error_text(error)));
    return pid;
}

// Why GLib could not start a program, in the words errno gives; GLib's own text otherwise.
std::string spawn_failure(GError const* error)
{
    struct Cause {
        GSpawnError code;
        int number;
    };
    constexpr Cause causes[] = {
        { G_SPAWN_ERROR_NOENT, ENOENT }, { G_SPAWN_ERROR_ACCES, EACCES }, { G_SPAWN_ERROR_PERM, EPERM },
        { G_SPAWN_ERROR_NOEXEC, ENOEXEC }, { G_SPAWN_ERROR_NOTDIR, ENOTDIR }, { G_SPAWN_ERROR_ISDIR, EISDIR },
        { G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG }, { G_SPAWN_ERROR_LOOP, ELOOP }, { G_SPAWN_ERROR_TOO_BIG, E2BIG },
        { G_SPAWN_ERROR_NOMEM, ENOMEM }, { G_SPAWN_ERROR_TXTBUSY, ETXTBSY },
    };
    if (!error)
        return "unknown error";
    if (error->domain == G_SPAWN_ERROR) {
        for (auto const& cause : causes) {
            if (error->code == cause.code)
                return error_text(cause.number);
        }
    }
    return error->message;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

Result<std::array<UniqueFd, 2>> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(fmt::format("Failed to create a pipe: {}", error_text(errno)));
    return std::array<UniqueFd, 2> { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

// Reads both pipes until each has reached its end, so that a child filling one of them
// cannot block while the other is being read.
void drain(UniqueFd& out, UniqueFd& err, std::string& standard_output, std::string& standard_error)
{
    char buffer[4096];
    while (out || err) {
        std::array<pollfd, 2> fds { pollfd { out.get(), POLLIN, 0 }, pollfd { err.get(), POLLIN, 0 } };
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            auto& fd = i == 0 ? out : err;
            auto& sink = i == 0 ? standard_output : standard_error;
            auto count = ::read(fd.get(), buffer, sizeof buffer);
            if (count > 0)
                sink.append(buffer, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR)
                fd.reset();
        }
    }
}

} // namespace

Result<> spawn_detached(std::vector<std::string> const& argv)
{
    if (argv.empty() || argv.front().empty())
        return fail("Failed to start a process: no program given");
    auto pointers = c_arguments(argv);
    auto environment = environment_for_other_programs();
    GError* raw_error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program from a child of its own that
    // ends at once (and that it reaps), so the program is the system's to reap, never ours:
    // no thread has to wait for it and no zombie stays behind.
    bool const started = g_spawn_async(nullptr, pointers.data(), environment.data(), G_SPAWN_SEARCH_PATH, nullptr,
        nullptr, nullptr, &raw_error);
    Error error(raw_error);
    if (!started)
        return fail(fmt::format("Failed to start {}: {}", argv.front(), spawn_failure(error.get())));
    return {};
}

Result<ProcessOutput> run_and_capture(std::vector<std::string> const& argv)
{
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());
    SpawnActions actions;
    if (!actions.ok())
        return fail("Failed to prepare a process");
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), out[1].get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), err[1].get(), STDERR_FILENO);

    auto pid = TRY(spawn(argv, actions.get()));
    // Our copies of the write ends must go, or the reads below never see the end.
    out[1].reset();
    err[1].reset();

    ProcessOutput output;
    drain(out[0], err[0], output.standard_output, output.standard_error);
    output.exit_code = wait_for(pid);
    return output;
}

} // namespace runtime::system
