/*
 * Delivers the answer to one call at most once. Responder keeps a shared channel, and whichever
 * comes first settles it: resolve(), reject() or the end of the channel. Later attempts do
 * nothing.
 */
#include "runtime/invoke.hpp"

#include <atomic>

namespace runtime {

struct Responder::Channel {
    Sink sink;
    std::atomic<bool> settled { false };

    bool settle(bool ok, Json value)
    {
        // The exchange lets just one of several racing threads see false and go on to the sink.
        if (settled.exchange(true))
            return false;
        if (sink)
            sink(ok, std::move(value));
        return true;
    }

    // The last copy of an unanswered call: reject it rather than leave the page waiting.
    ~Channel() { settle(false, "the command ended without a reply"); }
};

Responder::Responder(Sink sink)
    : m_channel(std::make_shared<Channel>())
{
    m_channel->sink = std::move(sink);
}

void Responder::resolve(Json value) const
{
    if (m_channel)
        m_channel->settle(true, std::move(value));
}

void Responder::reject(std::string message) const
{
    if (m_channel)
        m_channel->settle(false, Json(std::move(message)));
}

bool Responder::settled() const
{
    // Without a channel there is nothing left to answer.
    return !m_channel || m_channel->settled.load();
}

} // namespace runtime
