/*
 * Pairs each message with the byte body it names, whichever of the two comes first, and passes
 * messages on strictly in posting order. A body's address goes through admit, which checks it and
 * the byte limits before anything is read; hold then stores the body, or the reason it failed.
 * Both post and hold end in hand_on_ready, which drains the queue of waiting messages from its
 * front. Since hold checks no sizes itself, the byte limits rest on admit being asked first.
 */
#include "page_bodies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <random>
#include <vector>

namespace runtime::gtk {

namespace {

// Sixteen random bytes as 32 hex digits, each byte padded to two (5 gives "05"). Hex holds no
// slash, so the secret stays one field of the upload path.
std::string random_secret()
{
    std::random_device device;
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::string secret;
    for (int i = 0; i < 16; ++i)
        secret += fmt::format("{:02x}", byte(device));
    return secret;
}

// Compares in a time that does not depend on where the texts first differ.
bool same_secret(std::string_view given, std::string_view secret)
{
    // Equal lengths keep the index below within both texts.
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

// Admits the relay's keys: 16 hex digits, a hyphen and a running number.
bool is_key(std::string_view key)
{
    return !key.empty() && key.size() <= 64
        && std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'; });
}

// The whole text must be one decimal number: "12a" leaves a rest, a number beyond 64 bits reports
// an error, and "007" is refused while "0" passes.
std::optional<std::uint64_t> size_of(std::string_view text)
{
    std::uint64_t size = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    return size;
}

} // namespace

PageBodies::PageBodies()
    : PageBodies(random_secret())
{
}

PageBodies::PageBodies(std::string secret)
    : m_secret(std::move(secret))
{
}

std::expected<BodyUpload, UploadRefusal> PageBodies::admit(std::string_view path)
{
    // "/S/ab-1/20" splits into S, ab-1 and 20; a trailing slash adds an empty fourth field, which
    // fails the count below. The fields are views into `path`.
    auto fields = [&] {
        std::vector<std::string_view> out;
        if (path.empty() || path.front() != '/')
            return out;
        for (auto rest = path.substr(1);;) {
            auto slash = rest.find('/');
            out.push_back(rest.substr(0, slash));
            if (slash == std::string_view::npos)
                return out;
            rest = rest.substr(slash + 1);
        }
    }();
    if (fields.size() != 3 || !same_secret(fields[0], m_secret))
        return std::unexpected(UploadRefusal { false, "the address is not this web view's upload address", {} });
    if (!is_key(fields[1]))
        return std::unexpected(UploadRefusal { false, "the upload names no valid key", {} });
    std::string key(fields[1]);
    auto refuse = [&](std::string reason) { return std::unexpected(UploadRefusal { true, std::move(reason), key }); };
    auto held = std::find_if(m_held.begin(), m_held.end(), [&](Held const& h) { return h.key == key; });
    if (held != m_held.end()) {
        // Neither of two bodies under one key can be told to be the right one.
        m_held.erase(held);
        return refuse("a byte body was sent twice under its key");
    }
    auto size = size_of(fields[2]);
    if (!size)
        return refuse("the upload gives no valid size");
    if (*size > max_body_bytes)
        return refuse(fmt::format("the byte body has {} bytes, more than the {} a call may send", *size, max_body_bytes));
    // Counts what is already held: with 200 MiB waiting, a body of 60 MiB is refused.
    if (held_bytes() + *size > max_held_bytes)
        return refuse("too many bytes of byte bodies are waiting for their messages");
    return BodyUpload { std::move(key), *size };
}

void PageBodies::post(std::optional<std::string> key, HandOn hand_on)
{
    m_waiting.push_back(Waiting { std::move(key), std::move(hand_on) });
    hand_on_ready();
}

void PageBodies::hold(std::string const& key, MessageBody body, bool replace)
{
    if (!replace && holds(key))
        return;
    keep(key, std::move(body));
    hand_on_ready();
}

bool PageBodies::holds(std::string const& key) const
{
    return std::any_of(m_held.begin(), m_held.end(), [&](Held const& h) { return h.key == key; });
}

void PageBodies::clear()
{
    // The callbacks are dropped without being called.
    m_waiting.clear();
    m_held.clear();
}

void PageBodies::keep(std::string key, MessageBody body)
{
    // The oldest goes first; a message still waiting for it is let go once too many wait
    // behind it.
    while (m_held.size() >= max_held)
        m_held.pop_front();
    // Built in place: a temporary Held here makes g++ 12 warn, wrongly, that its moved-from
    // body frees memory it never allocated (-Wfree-nonheap-object).
    m_held.emplace_back(std::move(key), std::move(body));
}

// Only the front message is looked at: if A waits for its body, B behind it waits too, even with
// its own body here, and both go in one run once A's comes.
void PageBodies::hand_on_ready()
{
    // Kept on the stack, so that it can still be asked after the store is gone.
    std::weak_ptr<bool> alive = m_alive;
    while (!m_waiting.empty()) {
        auto& next = m_waiting.front();
        std::optional<MessageBody> body;
        if (next.key) {
            auto held = std::find_if(m_held.begin(), m_held.end(), [&](Held const& h) { return h.key == *next.key; });
            if (held != m_held.end()) {
                body = std::move(held->body);
                // A body serves one message only.
                m_held.erase(held);
            } else if (m_waiting.size() > max_waiting) {
                // With 257 messages queued the front one stops waiting and gets a failure; the 256
                // left may wait again.
                body = fail("no byte body came under its key");
            } else {
                return;
            }
        }
        // Taken out and popped before the call, since the callback may post or hold again,
        // re-entering this loop, or destroy the queue.
        auto hand_on = std::move(next.hand_on);
        m_waiting.pop_front();
        hand_on(std::move(body));
        // Handing on may have closed the web view, and this store with it.
        if (alive.expired())
            return;
    }
}

std::uint64_t PageBodies::held_bytes() const
{
    std::uint64_t total = 0;
    // A held failure has no bytes to count, though it takes one of the max_held places.
    for (auto const& held : m_held)
        if (held.body)
            total += held.body->size();
    return total;
}

} // namespace runtime::gtk
