#include "page_reply.hpp"

#include <memory>

namespace runtime::gtk {

namespace {

class HeldReply {
public:
    HeldReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(JSC_CONTEXT(g_object_ref(context)))
    {
    }
    ~HeldReply()
    {
        // The last copy may go on a task thread, when a command there never answered.
        g_main_context_invoke(nullptr, &HeldReply::release, new Parts { m_reply, m_context });
    }
    HeldReply(HeldReply const&) = delete;
    HeldReply& operator=(HeldReply const&) = delete;

    void answer(std::string const& text) const
    {
        auto* value = jsc_value_new_string(m_context, text.c_str());
        webkit_script_message_reply_return_value(m_reply, value);
        g_object_unref(value);
    }

private:
    struct Parts {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };

    static gboolean release(gpointer data)
    {
        std::unique_ptr<Parts> parts(static_cast<Parts*>(data));
        webkit_script_message_reply_unref(parts->reply);
        g_object_unref(parts->context);
        return G_SOURCE_REMOVE;
    }

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

} // namespace

PageReply page_reply(WebKitScriptMessageReply* reply, JSCContext* context)
{
    return [held = std::make_shared<HeldReply const>(reply, context)](std::string const& text) { held->answer(text); };
}

} // namespace runtime::gtk
