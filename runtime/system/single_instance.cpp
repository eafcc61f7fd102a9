#include "system/single_instance.hpp"

#include "system/hand_over_frame.hpp"
#include "system/instance_server.hpp"
#include "system/text_file.hpp"
#include "system/unique_fd.hpp"

#include <fmt/format.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace runtime::system {

namespace {

using Clock = std::chrono::steady_clock;

// Each holder that ends during a hand-over costs one more; more than a few in a row is no
// longer a race with an instance on its way out.
constexpr int max_claim_attempts = 8;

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

Result<UniqueFd> open_lock_file(std::filesystem::path const& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return fail(fmt::format("Failed to open {}: {}", path.string(), error_text(errno)));
    return fd;
}

// Serialises the claims of the slot, so that a start never looks for the socket between
// another start's taking the slot and its listening. Held only for that short span.
Result<UniqueFd> lock_claims(std::filesystem::path const& folder)
{
    auto fd = TRY(open_lock_file(folder / "instance.lock"));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail(fmt::format("Failed to lock {}: {}", (folder / "instance.lock").string(), error_text(errno)));
    }
    return fd;
}

struct Slot {
    std::optional<UniqueFd> lock; // set when this process took the slot
    pid_t holder { 0 };           // otherwise the process that holds it, when known
};

// The slot file names its holder, so that a later start can tell a holder that has gone
// from one that does not answer.
pid_t recorded_holder(int fd)
{
    char text[16] {};
    auto count = ::pread(fd, text, sizeof text - 1, 0);
    if (count <= 0)
        return 0;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

void record_holder(int fd)
{
    auto text = std::to_string(::getpid());
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, text.data(), text.size(), 0);
}

// The slot's lock, or its holder when another process holds it.
Result<Slot> take_slot(std::filesystem::path const& folder)
{
    auto path = folder / "instance.slot";
    auto fd = TRY(open_lock_file(path));
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Slot { std::nullopt, recorded_holder(fd.get()) };
        if (errno != EINTR)
            return fail(fmt::format("Failed to lock {}: {}", path.string(), error_text(errno)));
    }
    record_holder(fd.get());
    return Slot { std::move(fd), 0 };
}

// Waits until `holder` has ended, at most until `deadline`: true once it has. The kernel lets
// go of its slot as it ends, so the slot is then free to claim (or already claimed anew).
bool ended_by(pid_t holder, Clock::time_point deadline)
{
    if (holder <= 0)
        return false;
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, holder, 0)));
    if (!process)
        return errno == ESRCH;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ended { process.get(), POLLIN, 0 };
        int ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// Sets the socket's send and receive timeouts to what is left until `deadline`; false
// once it has passed.
bool time_left_until(int fd, Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return false;
    timeval timeout { static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000) };
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0
        && ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
}

Result<> send_frame(int fd, std::string_view frame, Clock::time_point deadline)
{
    while (!frame.empty()) {
        if (!time_left_until(fd, deadline))
            return fail("it took too long to send the arguments");
        auto count = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (count <= 0)
            return fail(fmt::format("sending the arguments failed: {}", error_text(errno)));
        frame.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

Result<> await_acknowledgement(int fd, Clock::time_point deadline)
{
    for (;;) {
        if (!time_left_until(fd, deadline))
            return fail("it did not answer in time");
        unsigned char answer = 0;
        auto count = ::recv(fd, &answer, 1, 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (count < 0)
            return fail(fmt::format("reading its answer failed: {}", error_text(errno)));
        if (count == 0)
            return fail("it closed the connection without answering");
        if (answer != hand_over_acknowledgement)
            return fail("it answered with something else than an acknowledgement");
        return {};
    }
}

Result<> hand_over(sockaddr_un const& address, std::string const& frame, std::chrono::milliseconds within)
{
    auto deadline = Clock::now() + within;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fail(fmt::format("Failed to create a socket: {}", error_text(errno)));
    // Also bounds connect(), which waits while the instance's listening queue is full.
    if (!time_left_until(fd.get(), deadline))
        return fail(fmt::format("Failed to set up a socket: {}", error_text(errno)));
    while (::connect(fd.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == ENOENT || errno == ECONNREFUSED)
            return fail("it does not listen for later starts");
        if (errno == EAGAIN || errno == ETIMEDOUT)
            return fail("it did not take the connection in time");
        return fail(fmt::format("connecting to it failed: {}", error_text(errno)));
    }
    if (!peer_is_same_user(fd.get()))
        return fail("its socket is served by another user");
    TRY_VOID(send_frame(fd.get(), frame, deadline));
    return await_acknowledgement(fd.get(), deadline);
}

class LinuxInstanceSlot final : public InstanceSlot {
public:
    explicit LinuxInstanceSlot(UniqueFd lock)
        : m_lock(std::move(lock))
    {
    }

    // Binds and listens on `path`, then serves later starts. Whatever is at `path` is a
    // socket left behind by an instance that has ended: the slot is ours.
    Result<> serve(std::filesystem::path const& path, SecondInstanceHandler handler, ServerOptions options)
    {
        auto address = TRY(socket_address(path));
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return fail(fmt::format("Failed to remove the stale socket {}: {}", path.string(), error_text(errno)));
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener)
            return fail(fmt::format("Failed to create a socket: {}", error_text(errno)));
        if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
            return fail(fmt::format("Failed to bind {}: {}", path.string(), error_text(errno)));
        m_path = path;
        ::lstat(path.c_str(), &m_bound);
        if (::listen(listener.get(), 16) != 0)
            return fail(fmt::format("Failed to listen on {}: {}", path.string(), error_text(errno)));
        m_server = TRY(HandOverServer::start(std::move(listener), std::move(handler), options));
        return {};
    }

    ~LinuxInstanceSlot() override
    {
        m_server.reset();
        // Remove the socket only while it is still the one we bound; the slot's lock goes
        // last, so that no later start can have bound a new one by then.
        struct stat now {};
        if (!m_path.empty() && ::lstat(m_path.c_str(), &now) == 0 && now.st_dev == m_bound.st_dev
            && now.st_ino == m_bound.st_ino)
            ::unlink(m_path.c_str());
    }

    LinuxInstanceSlot(LinuxInstanceSlot const&) = delete;
    LinuxInstanceSlot& operator=(LinuxInstanceSlot const&) = delete;

private:
    UniqueFd m_lock;
    std::filesystem::path m_path;
    struct stat m_bound {};
    std::unique_ptr<HandOverServer> m_server;
};

SlotClaim alone(std::string problem, std::unique_ptr<InstanceSlot> slot = {})
{
    return SlotClaim { InstanceClaim { InstanceRole::Alone, std::move(problem) }, std::move(slot) };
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

SlotClaim claim_instance(std::filesystem::path const& folder, std::vector<std::string> const& argv,
    std::string const& cwd, SecondInstanceHandler handler, ClaimOptions options)
{
    auto const deadline = Clock::now() + options.hand_over_deadline;
    auto const path = folder / "instance.sock";
    std::optional<UniqueFd> lock;
    for (int attempt = 0; !lock; ++attempt) {
        auto claims = lock_claims(folder);
        if (!claims)
            return alone(claims.error());
        auto slot = take_slot(folder);
        if (!slot)
            return alone(slot.error());
        if (slot->lock) {
            lock = std::move(slot->lock);
            break;
        }
        claims->reset();
        auto address = socket_address(path);
        auto frame = encode_hand_over(HandOver { argv, cwd });
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto handed = !address ? Result<>(fail(address.error()))
            : !frame           ? Result<>(fail(frame.error()))
                               : hand_over(*address, *frame, std::max(left, std::chrono::milliseconds(0)));
        if (handed)
            return SlotClaim { InstanceClaim { InstanceRole::Secondary, {} }, nullptr };
        // A holder that ended before it took the arguments (on its way out, or killed during
        // the hand-over) has freed the slot: this start claims it again, to run as the
        // instance or to hand over to the start that got there first.
        if (attempt >= max_claim_attempts || !ended_by(slot->holder, deadline))
            return SlotClaim { InstanceClaim { InstanceRole::Unanswered,
                                   fmt::format("The running instance did not take the arguments: {}", handed.error()) },
                nullptr };
    }

    auto held = std::make_unique<LinuxInstanceSlot>(std::move(*lock));
    // Holding the slot without listening still keeps later starts from running beside us.
    if (auto served = held->serve(path, std::move(handler), ServerOptions { options.serve_deadline }); !served)
        return alone(served.error(), std::move(held));
    return SlotClaim { InstanceClaim { InstanceRole::Primary, {} }, std::move(held) };
}

} // namespace runtime::system
