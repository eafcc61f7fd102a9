#include "runtime/plugins/dialog_plugin.hpp"

#include "core/app_core.hpp"
#include "plugins/plugin_args.hpp"

namespace runtime {

namespace {

// Pages can put back their own alert and confirm; what the native side shows is only ever
// a message box with the page's text, over the window of the web view that asked.
constexpr char dialog_script[] = R"JS((function () {
  'use strict';
  const bridge = window.__VELK__;
  if (!bridge) return;
  const text = (message) => (message === undefined ? '' : String(message));
  // A native dialog cannot block the page's script, so alert returns at once.
  window.alert = function (message) {
    bridge.invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = function (message) {
    return bridge.invoke('plugin:dialog|confirm', { message: text(message) }).catch(() => false);
  };
})();
)JS";

} // namespace

std::string DialogPlugin::page_script() const
{
    return dialog_script;
}

bool DialogPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    Backend::DialogKind kind {};
    if (command == "message")
        kind = Backend::DialogKind::Message;
    else if (command == "ask")
        kind = Backend::DialogKind::Ask;
    else if (command == "confirm")
        kind = Backend::DialogKind::Confirm;
    else
        return false;

    PluginArgs args(call, command);
    auto message = args.string("message");
    auto title = args.optional_string("title");
    if (!message || !title) {
        call.responder.reject(!message ? message.error() : title.error());
        return true;
    }
    // "kind" (info, warning, error) only chooses an icon; the message box has none.
    auto responder = call.responder;
    app.core()->backend().message_dialog(call.caller.window_label, kind, title->value_or(app.context().product_name),
        *message, [responder, kind](bool accepted) {
            if (kind == Backend::DialogKind::Message)
                responder.resolve(nullptr);
            else
                responder.resolve(accepted);
        });
    return true;
}

} // namespace runtime
