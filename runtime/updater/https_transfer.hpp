#pragma once
// Fetching from the update host with libsoup, on a main context of the calling thread's own:
// https only (every redirect too), the peer's certificate checked, a size limit, connect,
// stall and total time-outs, and a way to stop a running transfer. Blocking: call from a
// worker, never from the main thread.
//
// Threat: a plain-http or downgraded address, a redirect to another scheme, or an endless
// or stalled reply; each ends the transfer with a text that names it.

#include "runtime/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace runtime::updater {

struct TransferOptions {
    // Request headers as name and value pairs.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string user_agent;
    // Certificates of the authorities to trust instead of the system's store. Empty in the
    // program; tests point it at the authority of their local update host.
    std::filesystem::path ca_file;
    std::uint64_t max_bytes { 0 }; // 0: no limit
    std::chrono::seconds connect_timeout { 30 };
    std::chrono::seconds total_timeout { 0 }; // 0: none
    // A transfer slower than one byte per second for this long is given up.
    std::chrono::seconds stall_timeout { 60 };
};

struct TransferSink {
    // Once, before the first bytes: the announced size, when the reply announces one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Every piece of the body in order; an error ends the transfer with that error.
    std::function<Result<>(std::span<std::uint8_t const> bytes)> received;
    // Asked now and then, at least once a second; false stops the transfer.
    std::function<bool()> keep_going;
};

// Header names are tokens, values hold no line breaks: a caller's header cannot add
// another header or a second request.
[[nodiscard]] Result<> check_header(std::string const& name, std::string const& value);

Result<> transfer(std::string const& url, TransferOptions const& options, TransferSink& sink);

// The whole body as text.
[[nodiscard]] Result<std::string> fetch_text(std::string const& url, TransferOptions const& options,
    std::function<bool()> keep_going = {});

// What a stopped transfer fails with.
inline constexpr char transfer_cancelled[] = "The download was cancelled";

} // namespace runtime::updater
