#include "runtime/plugins/clipboard_plugin.hpp"

#include "core/app_core.hpp"
#include "plugins/plugin_args.hpp"

namespace runtime {

bool ClipboardPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    if (command != "write_text")
        return false;
    auto text = PluginArgs(call, command).string("text");
    if (!text) {
        call.responder.reject(text.error());
        return true;
    }
    // Plugin commands arrive on the main thread, where the backend may be used.
    call.responder.settle(app.core()->backend().write_clipboard_text(*text));
    return true;
}

} // namespace runtime
