#pragma once
// The byte bodies of one web view's bridge calls, which travel beside their messages: the
// relay in our script world sends each body as the request body of a POST to
//     SCHEME://localhost/SECRET/KEY/SIZE
// and, once that is answered, posts the message that names KEY. The body is held here under
// KEY until that message takes it, once.
//
// Threat: the scheme is reachable from every frame of every page, and the request names
// the web view it came from but not the frame. The secret, made for each web view and
// given only to the relay, which runs in the top frame in our own world, is what shows an
// upload to be the bridge's: an address without it is refused before its body is read.
// What a page could still send is bounded: in size per body, in bytes and count held.
//
// No GTK types, so that tests can reach it; main thread only.

#include "runtime/backend.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace runtime::gtk {

inline constexpr char body_scheme[] = "velk-ipc";

struct BodyUpload {
    std::string key;
    std::uint64_t size { 0 };
};

// Why an upload was turned away: `refused` when the address is the bridge's (its secret
// right) but its body cannot be taken, so that the message naming it learns why;
// otherwise the request is not the bridge's and nothing is kept.
struct UploadRefusal {
    bool refused { false };
    std::string reason;
};

class PageBodies {
public:
    static constexpr std::uint64_t max_body_bytes = 256ull << 20;
    static constexpr std::uint64_t max_held_bytes = 256ull << 20;
    static constexpr std::size_t max_held = 16;

    // A new web view's: with a fresh secret.
    PageBodies();
    explicit PageBodies(std::string secret);

    [[nodiscard]] std::string const& secret() const { return m_secret; }

    // Whether `path` ("/SECRET/KEY/SIZE", as the request names it) may send a body now. A
    // refusal of the bridge's own upload is held under its key.
    [[nodiscard]] std::expected<BodyUpload, UploadRefusal> admit(std::string_view path);
    // The body read for an admitted upload, or why it could not be read.
    void hold(std::string const& key, MessageBody body);
    // The body held under `key`, or why there is none. Taken once.
    [[nodiscard]] MessageBody take(std::string const& key);
    // The document went: its calls with it.
    void clear();

    [[nodiscard]] std::size_t held() const { return m_held.size(); }

private:
    struct Held {
        std::string key;
        MessageBody body;
    };

    void keep(std::string key, MessageBody body);
    [[nodiscard]] std::uint64_t held_bytes() const;

    std::string m_secret;
    std::deque<Held> m_held; // in arrival order
};

} // namespace runtime::gtk
