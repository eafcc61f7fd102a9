#pragma once
// One call from a page: the command name, its payload, who sent it and the one-shot reply
// channel that settles the page's pending promise. Calls are delivered on the main thread;
// an Invoke may be moved to any thread (task commands answer from the task pool).

#include "runtime/json.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace runtime {

class App;
class AclGrant;

using Bytes = std::vector<std::uint8_t>;

// The page's arguments: normally a JSON object, or a raw byte body.
using Payload = std::variant<Json, Bytes>;

enum class OriginKind {
    Local,   // the program's own pages: the app-local origin in a window's main web view
    Remote,  // any other address, and any child web view
};

// Taken from the framework's record of the calling web view, never from the message.
struct Caller {
    std::string webview_label;
    std::string window_label;
    OriginKind origin { OriginKind::Remote };
    std::string url; // the calling web view's current address
    // True when the calling web view is its window's main web view (not a child web view).
    bool is_main_webview { false };
};

// Settles one call exactly once. Copies share the same call; the first resolve or reject
// wins and later ones are ignored. When the last copy goes away unsettled, the call is
// rejected, so that no page waits forever. Safe from any thread.
class Responder {
public:
    using Sink = std::function<void(bool ok, Json value)>;

    Responder() = default;
    explicit Responder(Sink sink);

    void resolve(Json value) const;
    void reject(std::string message) const;
    // Resolves with `value` or rejects with its error text.
    template<typename R>
    void settle(R const& result) const;

    [[nodiscard]] bool settled() const;

private:
    struct Channel;
    std::shared_ptr<Channel> m_channel;
};

struct Invoke {
    std::string command;
    Payload payload { Json::object() };
    // The payload's objects that name a key more than once, as the parser kept them
    // (repeats_of finds an object's); readers of records refuse such keys.
    JsonRepeats repeated;
    Caller caller;
    Responder responder;
    // For a plugin command the access list admitted: the entries that admitted it, whose
    // scopes the plugin applies. Absent for the program's own commands.
    std::shared_ptr<AclGrant const> grant;

    [[nodiscard]] bool has_bytes() const { return std::holds_alternative<Bytes>(payload); }
    [[nodiscard]] Json const* json() const { return std::get_if<Json>(&payload); }
};

template<typename R>
void Responder::settle(R const& result) const
{
    if (!result) {
        reject(result.error());
        return;
    }
    if constexpr (std::is_void_v<typename R::value_type>)
        resolve(nullptr);
    else
        resolve(Json(*result));
}

} // namespace runtime
