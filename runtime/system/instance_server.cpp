/*
 * Serves hand-overs on one thread that polls a stop pipe, the listener and the open connections.
 * An accepted peer must belong to the same user; its bytes go to its own frame reader, and a whole
 * frame goes to the handler, after which the peer is answered. The connections belong to the
 * serving function alone and need no lock. The handler runs on that same thread, so other peers
 * wait while it works. Destroying the server writes to the pipe, which ends the loop.
 */
#include "system/instance_server.hpp"

#include "runtime/log.hpp"
#include "system/hand_over_frame.hpp"
#include "system/text_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace runtime::system {

namespace {

constexpr char log_target[] = "runtime::single_instance";

using Clock = std::chrono::steady_clock;

struct Connection {
    UniqueFd fd;
    // Set once on accepting and not moved when bytes arrive, so sending slowly gains a peer no
    // time.
    Clock::time_point deadline;
    HandOverReader reader;
};

} // namespace

// A failed query counts as another user, so the caller drops the peer.
bool peer_is_same_user(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
}

// Shared with the serving thread, so that a handler which ends up destroying the server
// (by dropping the last reference to the application) does not pull the listener away
// under its own feet.
struct HandOverServer::State {
    UniqueFd listener;
    // The stop byte is not read out, so this end stays readable once the server is told to stop.
    UniqueFd stop_read;
    UniqueFd stop_write;
    SecondInstanceHandler handler;
    ServerOptions options;
};

namespace {

// Exceptions end here, because one leaving the thread's function would terminate the process. The
// acknowledgement is sent even after a failed handler: it says that the hand-over was taken, not
// that it succeeded.
void hand_to_handler(HandOverServer::State& state, Connection& connection)
{
    auto hand_over = connection.reader.take();
    try {
        if (state.handler)
            state.handler(std::move(hand_over.argv), std::move(hand_over.cwd));
    } catch (std::exception const& error) {
        log::error(log_target, fmt::format("The second-instance handler failed: {}", error.what()));
    } catch (...) {
        log::error(log_target, "The second-instance handler failed");
    }
    // One byte into an empty socket buffer: it does not block.
    (void)::send(connection.fd.get(), &hand_over_acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Asks for the present state with a timeout of 0. POLLRDHUP is also set when the peer has shut
// down only its writing side, so a start must keep that side open until it is answered.
bool peer_has_left(int fd)
{
    pollfd peer { fd, POLLRDHUP, 0 };
    return ::poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Reads what has arrived. True when the connection is done with (answered or dropped).
bool read_from(HandOverServer::State& state, Connection& connection)
{
    char buffer[4096];
    for (;;) {
        auto count = ::recv(connection.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        // Everything that has arrived is read; the connection stays in the list for the next poll.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        // A count of 0 is the peer closing its side. A whole frame has already returned below, so
        // the frame is still incomplete here.
        if (count <= 0) {
            log::warn(log_target, "Dropped a hand-over that ended before its frame was whole");
            return true;
        }
        auto read = connection.reader.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
        if (read == HandOverReader::State::Invalid) {
            log::warn(log_target, fmt::format("Dropped a malformed hand-over: {}", connection.reader.error()));
            return true;
        }
        if (read == HandOverReader::State::Complete) {
            // A start that gave up waiting (this instance was stopped, or busy) has told its
            // user that it ends; acting on it now would surprise them.
            if (peer_has_left(connection.fd.get())) {
                log::warn(log_target, "Dropped a hand-over whose start no longer waits for it");
                return true;
            }
            hand_to_handler(state, connection);
            return true;
        }
    }
}

void accept_waiting(HandOverServer::State& state, std::list<Connection>& connections)
{
    while (connections.size() < state.options.max_connections) {
        // The listener must be non-blocking, as start() makes it: the loop ends when accept4 finds
        // the queue empty, and a blocking call would hold up the whole thread there.
        UniqueFd fd(::accept4(state.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            // These are ordinary outcomes: an empty queue, a signal, or a peer that left before it
            // was accepted. The next poll reports any peer still waiting.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                log::warn(log_target, fmt::format("Failed to accept a hand-over: {}", error_text(errno)));
            return;
        }
        // The folder is private, but the check costs nothing and holds even if it was not.
        if (!peer_is_same_user(fd.get())) {
            log::warn(log_target, "Dropped a hand-over from another user");
            continue;
        }
        connections.push_back(Connection { std::move(fd), Clock::now() + state.options.deadline, {} });
    }
}

int poll_timeout(std::list<Connection> const& connections)
{
    // With no deadline to keep, -1 lets poll wait until the listener or the stop pipe wakes it.
    if (connections.empty())
        return -1;
    auto next = std::min_element(connections.begin(), connections.end(),
        [](auto const& a, auto const& b) { return a.deadline < b.deadline; })->deadline;
    // Rounded up, because 0.4 ms cut to 0 would make poll return at once, over and over, until the
    // deadline. A deadline already past is raised to 0, as a negative timeout would wait forever.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Holds its own reference to the state, which keeps the descriptors and the handler alive after
// the thread is detached.
void serve(std::shared_ptr<HandOverServer::State> state)
{
    std::list<Connection> connections;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back(pollfd { state->stop_read.get(), POLLIN, 0 });
        bool listening = connections.size() < state->options.max_connections;
        // poll skips a negative descriptor, so at the limit a waiting peer does not wake the loop
        // in vain. The entry itself stays, which keeps the connections starting at index 2.
        fds.push_back(pollfd { listening ? state->listener.get() : -1, POLLIN, 0 });
        for (auto const& connection : connections)
            fds.push_back(pollfd { connection.fd.get(), POLLIN, 0 });

        if (::poll(fds.data(), fds.size(), poll_timeout(connections)) < 0) {
            if (errno == EINTR)
                continue;
            log::error(log_target, fmt::format("Stopped listening for later starts: {}", error_text(errno)));
            return;
        }
        // Stopping comes before any reading: connections still open are dropped unanswered with
        // the list.
        if (fds[0].revents != 0)
            return;

        auto now = Clock::now();
        std::size_t index = 2;
        for (auto it = connections.begin(); it != connections.end(); ++index) {
            bool done = false;
            // Read before the deadline is checked, so a frame that is already here counts even
            // when it is late.
            if (fds[index].revents != 0)
                done = read_from(*state, *it);
            if (!done && it->deadline <= now) {
                log::warn(log_target,
                    fmt::format("Dropped a hand-over that did not arrive within {} ms", state->options.deadline.count()));
                done = true;
            }
            it = done ? connections.erase(it) : std::next(it);
        }
        // Done after the loop above, because a connection added earlier would have no entry in
        // fds.
        if (listening && fds[1].revents != 0)
            accept_waiting(*state, connections);
    }
}

} // namespace

Result<std::unique_ptr<HandOverServer>> HandOverServer::start(
    UniqueFd listener, SecondInstanceHandler handler, ServerOptions options)
{
    int flags = ::fcntl(listener.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(fmt::format("Failed to set up the single-instance socket: {}", error_text(errno)));
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return fail(fmt::format("Failed to create a pipe: {}", error_text(errno)));
    std::unique_ptr<HandOverServer> server(new HandOverServer);
    server->m_state = std::make_shared<State>(
        State { std::move(listener), UniqueFd(pipe_fds[0]), UniqueFd(pipe_fds[1]), std::move(handler), options });
    try {
        server->m_thread = std::thread(serve, server->m_state);
    } catch (std::system_error const& error) {
        // The server is destroyed on this return; its thread is not joinable, so the destructor
        // has nothing to stop.
        return fail(fmt::format("Failed to start serving later starts: {}", error.what()));
    }
    return server;
}

HandOverServer::~HandOverServer()
{
    if (!m_thread.joinable())
        return;
    // The byte's value does not matter, only that the pipe becomes readable. The state held here
    // owns the read end too, so the write has a reader even if the thread has already ended.
    char byte = 0;
    while (::write(m_state->stop_write.get(), &byte, 1) < 0 && errno == EINTR) { }
    // The handler itself is ending the server: the thread stops right after it returns,
    // and it cannot wait for itself.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

} // namespace runtime::system
