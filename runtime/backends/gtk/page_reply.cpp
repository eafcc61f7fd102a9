/*
 * Wraps a script-message reply in a callable that holds its own reference, sends the text back
 * through it, and drops that reference on the main context when the last copy of the callable
 * goes.
 */
#include "page_reply.hpp"

#include <memory>

namespace runtime::gtk {

namespace {

class HeldReply {
public:
    explicit HeldReply(WebKitScriptMessageReply* reply)
        : m_reply(webkit_script_message_reply_ref(reply))
    {
    }
    ~HeldReply()
    {
        // The last copy may go on a task thread, when a command there never answered.
        g_main_context_invoke(nullptr, &HeldReply::release, m_reply);
    }
    HeldReply(HeldReply const&) = delete;
    HeldReply& operator=(HeldReply const&) = delete;

    void answer(std::string const& text) const { webkit_script_message_reply_return_error_message(m_reply, text.c_str()); }

private:
    // Runs in the default main context; G_SOURCE_REMOVE makes it a one-time call.
    static gboolean release(gpointer reply)
    {
        webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(reply));
        return G_SOURCE_REMOVE;
    }

    WebKitScriptMessageReply* m_reply;
};

} // namespace

PageReply page_reply(WebKitScriptMessageReply* reply)
{
    return [held = std::make_shared<HeldReply const>(reply)](std::string const& text) { held->answer(text); };
}

} // namespace runtime::gtk
