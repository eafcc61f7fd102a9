#pragma once
// The byte bodies of one web view's bridge calls, which travel beside their messages, and
// the order in which the messages are handed on. The relay in our script world posts a
// message that names its body by a key ({m: text, k: key}) and at once sends the body as
// the request body of a POST to
//     SCHEME://localhost/SECRET/KEY/SIZE
// Message and body cross to this process side by side, so a call costs one crossing each
// way as any other does. Whichever comes first waits here for the other; the messages after
// a message that waits for its body wait behind it, so that calls are handed on in the
// order the page made them.
//
// Threat: the scheme is reachable from every frame of every page, and the request names
// the web view it came from but not the frame. The secret, made for each web view and
// given only to the relay, which runs in the top frame in our own world, is what shows an
// upload to be the bridge's: an address without it is refused before its body is read.
// What a page could still send is bounded: in size per body, in bytes and count held, and
// no message waits for ever behind a body that does not come.
//
// No GTK types, so that tests can reach it; main thread only.

#include "runtime/backend.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::gtk {

inline constexpr char body_scheme[] = "velk-ipc";

struct BodyUpload {
    std::string key;
    std::uint64_t size { 0 };
};

// Why an upload was turned away: `refused` when the address is the bridge's (its secret
// right) but its body cannot be taken; the caller holds the reason under `key`, so that
// the message naming it learns why. Otherwise the request is not the bridge's and nothing
// is kept.
struct UploadRefusal {
    bool refused { false };
    std::string reason;
    std::string key;
};

class PageBodies {
public:
    static constexpr std::uint64_t max_body_bytes = 256ull << 20;
    static constexpr std::uint64_t max_held_bytes = 256ull << 20;
    static constexpr std::size_t max_held = 64;
    static constexpr std::size_t max_waiting = 256;

    // Hands one message on, with its body when it named one. It may destroy this store.
    using HandOn = std::function<void(std::optional<MessageBody> body)>;

    // A new web view's: with a fresh secret.
    PageBodies();
    explicit PageBodies(std::string secret);

    [[nodiscard]] std::string const& secret() const { return m_secret; }

    // A message the page posted, naming the key of its body or none: handed on now, or
    // once the bodies it and the messages before it wait for have come.
    void post(std::optional<std::string> key, HandOn hand_on);
    // Whether a message posted now would be handed on at once (nothing waits).
    [[nodiscard]] bool idle() const { return m_waiting.empty(); }

    // Whether `path` ("/SECRET/KEY/SIZE", as the request names it) may send a body now.
    [[nodiscard]] std::expected<BodyUpload, UploadRefusal> admit(std::string_view path);
    // The body that came for `key`, or why it could not be read; hands on the messages it
    // lets go, which may destroy this store. A key already held keeps what it holds when
    // `replace` is false.
    void hold(std::string const& key, MessageBody body, bool replace = true);
    [[nodiscard]] bool holds(std::string const& key) const;
    // The document went: its calls with it, unanswered.
    void clear();

    [[nodiscard]] std::size_t held() const { return m_held.size(); }

private:
    struct Held {
        std::string key;
        MessageBody body;
    };
    struct Waiting {
        std::optional<std::string> key;
        HandOn hand_on;
    };

    void keep(std::string key, MessageBody body);
    void hand_on_ready();
    [[nodiscard]] std::uint64_t held_bytes() const;

    std::string m_secret;
    std::deque<Held> m_held;       // in arrival order
    std::deque<Waiting> m_waiting; // in the order posted
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace runtime::gtk
