#include "system/single_instance.hpp"

#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "system/text_file.hpp"
#include "system/unique_fd.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace runtime::system {

namespace {

constexpr char log_target[] = "runtime::single_instance";
constexpr unsigned char acknowledgement = 0x06;
// A hand-over is a command line; anything larger is not one of ours.
constexpr std::uint32_t max_message = 1 << 20;
// Neither side waits longer than this for the other.
constexpr int io_timeout_seconds = 10;

Result<> ensure_private_folder(std::filesystem::path const& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("Failed to create {}: {}", folder.string(), error_text(errno)));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return fail(fmt::format("Failed to inspect {}: {}", folder.string(), error_text(errno)));
    // Another user who made the folder first, or a symbolic link to elsewhere, could read
    // or answer our hand-over.
    if (!S_ISDIR(info.st_mode))
        return fail(fmt::format("{} is not a folder", folder.string()));
    if (info.st_uid != ::geteuid())
        return fail(fmt::format("{} belongs to another user", folder.string()));
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return fail(fmt::format("Failed to make {} private: {}", folder.string(), error_text(errno)));
    return {};
}

Result<sockaddr_un> socket_address(std::filesystem::path const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const& text = path.native();
    if (text.size() >= sizeof address.sun_path)
        return fail(fmt::format("The socket path is too long: {}", text));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool same_user(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
}

void set_timeouts(int fd)
{
    timeval timeout { io_timeout_seconds, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool write_all(int fd, void const* data, std::size_t size)
{
    auto const* bytes = static_cast<char const*>(data);
    while (size > 0) {
        auto count = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        auto count = ::recv(fd, bytes, size, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

struct HandOver {
    std::vector<std::string> argv;
    std::string cwd;
};

std::optional<HandOver> read_hand_over(int fd)
{
    std::array<unsigned char, 4> header {};
    if (!read_all(fd, header.data(), header.size()))
        return std::nullopt;
    std::uint32_t size = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16)
        | (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    if (size > max_message)
        return std::nullopt;
    std::string text(size, '\0');
    if (!read_all(fd, text.data(), text.size()))
        return std::nullopt;

    auto message = parse_json(text);
    if (!message || !message->is_object())
        return std::nullopt;
    auto argv = message->find("argv");
    auto cwd = message->find("cwd");
    if (argv == message->end() || !argv->is_array() || cwd == message->end() || !cwd->is_string())
        return std::nullopt;
    HandOver hand_over;
    for (auto const& argument : *argv) {
        if (!argument.is_string())
            return std::nullopt;
        hand_over.argv.push_back(argument.get<std::string>());
    }
    hand_over.cwd = cwd->get<std::string>();
    return hand_over;
}

// What the serving thread uses. It is shared with the thread, so that a handler which ends
// up destroying the server (by dropping the last reference to the application) does not
// pull the listener away under its own feet.
struct ServerState {
    UniqueFd listener;
    UniqueFd stop_read;
    UniqueFd stop_write;
    SecondInstanceHandler handler;
};

void serve_one(ServerState& state)
{
    UniqueFd connection(::accept4(state.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection)
        return;
    // The folder is private, but the check costs nothing and holds even if it was not.
    if (!same_user(connection.get())) {
        log::warn(log_target, "Dropped a hand-over from another user");
        return;
    }
    set_timeouts(connection.get());
    auto hand_over = read_hand_over(connection.get());
    if (!hand_over) {
        log::warn(log_target, "Dropped a malformed hand-over");
        return;
    }
    try {
        state.handler(std::move(hand_over->argv), std::move(hand_over->cwd));
    } catch (std::exception const& error) {
        log::error(log_target, fmt::format("The second-instance handler failed: {}", error.what()));
    } catch (...) {
        log::error(log_target, "The second-instance handler failed");
    }
    write_all(connection.get(), &acknowledgement, 1);
}

void serve(std::shared_ptr<ServerState> state)
{
    for (;;) {
        std::array<pollfd, 2> fds { pollfd { state->listener.get(), POLLIN, 0 }, pollfd { state->stop_read.get(), POLLIN, 0 } };
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            log::error(log_target, fmt::format("Stopped listening for later starts: {}", error_text(errno)));
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents != 0)
            serve_one(*state);
    }
}

class LinuxInstanceServer final : public InstanceServer {
public:
    LinuxInstanceServer(std::filesystem::path path, struct stat bound)
        : m_path(std::move(path))
        , m_bound(bound)
    {
    }

    Result<> start(UniqueFd listener, SecondInstanceHandler handler)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return fail(fmt::format("Failed to create a pipe: {}", error_text(errno)));
        m_state = std::make_shared<ServerState>(
            ServerState { std::move(listener), UniqueFd(fds[0]), UniqueFd(fds[1]), std::move(handler) });
        m_thread = std::thread(serve, m_state);
        return {};
    }

    ~LinuxInstanceServer() override
    {
        if (m_thread.joinable()) {
            char byte = 0;
            while (::write(m_state->stop_write.get(), &byte, 1) < 0 && errno == EINTR) { }
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach(); // the handler is ending the server; the thread stops after it
            else
                m_thread.join();
        }
        // Remove the socket only while it is still the one we bound: a later instance may
        // have taken the slot over.
        struct stat now {};
        if (::lstat(m_path.c_str(), &now) == 0 && now.st_dev == m_bound.st_dev && now.st_ino == m_bound.st_ino)
            ::unlink(m_path.c_str());
    }

    LinuxInstanceServer(LinuxInstanceServer const&) = delete;
    LinuxInstanceServer& operator=(LinuxInstanceServer const&) = delete;

private:
    std::filesystem::path m_path;
    struct stat m_bound {};
    std::shared_ptr<ServerState> m_state;
    std::thread m_thread;
};

enum class Connect {
    Connected,
    NoListener,
};

Result<Connect> connect_to(int fd, sockaddr_un const& address)
{
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0)
            return Connect::Connected;
        if (errno == EINTR)
            continue;
        if (errno == ECONNREFUSED || errno == ENOENT)
            return Connect::NoListener;
        return fail(fmt::format("Failed to reach the running instance: {}", error_text(errno)));
    }
}

Result<> hand_over(int fd, std::vector<std::string> const& argv, std::string const& cwd)
{
    if (!same_user(fd))
        return fail("The single-instance socket is served by another user");
    set_timeouts(fd);
    Json message = Json::object();
    message["argv"] = argv;
    message["cwd"] = cwd;
    auto text = to_json_text(message);
    if (text.size() > max_message)
        return fail("The command line is too long to hand over");
    auto size = static_cast<std::uint32_t>(text.size());
    std::array<unsigned char, 4> header { static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
        static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size) };
    unsigned char answer = 0;
    if (!write_all(fd, header.data(), header.size()) || !write_all(fd, text.data(), text.size())
        || !read_all(fd, &answer, 1) || answer != acknowledgement)
        return fail("The running instance did not acknowledge the hand-over");
    return {};
}

// Serialises claims of the same slot, so that two starts never both take over a stale
// socket. The lock ends with the returned descriptor.
Result<UniqueFd> lock_slot(std::filesystem::path const& folder)
{
    auto path = folder / "instance.lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return fail(fmt::format("Failed to open {}: {}", path.string(), error_text(errno)));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail(fmt::format("Failed to lock {}: {}", path.string(), error_text(errno)));
    }
    return fd;
}

} // namespace

Result<std::filesystem::path> instance_folder(std::string const& identifier)
{
    if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos)
        return fail(fmt::format("Invalid application identifier: {}", identifier));
    char const* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder = runtime_dir != nullptr && *runtime_dir == '/'
        ? std::filesystem::path(runtime_dir) / identifier
        : std::filesystem::path("/tmp") / fmt::format("{}-{}", identifier, ::geteuid());
    TRY_VOID(ensure_private_folder(folder));
    return folder;
}

Result<InstanceClaim> claim_instance(std::filesystem::path const& folder, std::vector<std::string> const& argv,
    std::string const& cwd, SecondInstanceHandler handler)
{
    auto lock = TRY(lock_slot(folder));
    auto path = folder / "instance.sock";
    auto address = TRY(socket_address(path));

    UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client)
        return fail(fmt::format("Failed to create a socket: {}", error_text(errno)));
    if (TRY(connect_to(client.get(), address)) == Connect::Connected) {
        TRY_VOID(hand_over(client.get(), argv, cwd));
        return InstanceClaim { InstanceRole::Secondary, nullptr };
    }

    // No one listens: what is left is the socket of an instance that has ended.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(fmt::format("Failed to remove the stale socket {}: {}", path.string(), error_text(errno)));
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        return fail(fmt::format("Failed to create a socket: {}", error_text(errno)));
    if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        return fail(fmt::format("Failed to bind {}: {}", path.string(), error_text(errno)));
    struct stat bound {};
    ::lstat(path.c_str(), &bound);
    if (::listen(listener.get(), 8) != 0) {
        auto cause = error_text(errno);
        ::unlink(path.c_str());
        return fail(fmt::format("Failed to listen on {}: {}", path.string(), cause));
    }

    auto server = std::make_unique<LinuxInstanceServer>(path, bound);
    TRY_VOID(server->start(std::move(listener), std::move(handler)));
    return InstanceClaim { InstanceRole::Primary, std::move(server) };
}

} // namespace runtime::system
