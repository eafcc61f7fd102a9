#include "runtime/plugins/dialog_plugin.hpp"

#include "core/app_core.hpp"
#include "plugins/plugin_commands.hpp"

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

struct MessageArgs {
    std::string message;
    std::optional<std::string> title;
    static constexpr reader::Field<MessageArgs> fields[] = {
        reader::member<&MessageArgs::message>("message"),
        reader::member<&MessageArgs::title>("title", reader::keep_default),
    };
};

// A message box over the calling window; "kind" (info, warning, error) only chooses an icon,
// and the message box has none.
template<Backend::DialogKind Kind>
void show(DialogPlugin&, App const& app, Invoke& call, MessageArgs const& args)
{
    auto responder = call.responder;
    app.core()->backend().message_dialog(call.caller.window_label, Kind, args.title.value_or(app.context().product_name),
        args.message, [responder](bool accepted) {
            if constexpr (Kind == Backend::DialogKind::Message)
                responder.resolve(nullptr);
            else
                responder.resolve(accepted);
        });
}

constexpr PluginCommand<DialogPlugin> commands[] = {
    command<show<Backend::DialogKind::Message>>("message"),
    command<show<Backend::DialogKind::Ask>>("ask"),
    command<show<Backend::DialogKind::Confirm>>("confirm"),
};

} // namespace

std::string DialogPlugin::page_script() const
{
    return dialog_script;
}

bool DialogPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_command<DialogPlugin>(commands, *this, app, command, call);
}

} // namespace runtime
