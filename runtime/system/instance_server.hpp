#pragma once
// Serves the hand-overs of later starts on a listening socket, on one thread of its own
// that the server joins when it is destroyed. Every connection is read on its own, without
// blocking the others: a peer that stalls or trickles cannot hold up the next start, and
// is dropped when its frame has not arrived within the deadline.

#include "runtime/result.hpp"
#include "runtime/system.hpp"
#include "system/unique_fd.hpp"

#include <chrono>
#include <memory>
#include <thread>

namespace runtime::system {

struct ServerOptions {
    // From the connection to the whole frame. A start hands over a few hundred bytes at
    // once; this is only there to drop a peer that does not.
    std::chrono::milliseconds deadline { 2000 };
    // Connections read at once; more wait in the listening queue.
    std::size_t max_connections { 16 };
};

// True when the peer of the connected Unix socket `fd` runs as this process's user.
[[nodiscard]] bool peer_is_same_user(int fd);

class HandOverServer {
public:
    // `listener` is a listening Unix stream socket. `handler` is called on the server's
    // thread for each whole frame of a peer of the same user; the peer is answered once it
    // has returned.
    [[nodiscard]] static Result<std::unique_ptr<HandOverServer>> start(
        UniqueFd listener, SecondInstanceHandler handler, ServerOptions options = {});
    ~HandOverServer();

    HandOverServer(HandOverServer const&) = delete;
    HandOverServer& operator=(HandOverServer const&) = delete;

    struct State;

private:
    HandOverServer() = default;

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace runtime::system
