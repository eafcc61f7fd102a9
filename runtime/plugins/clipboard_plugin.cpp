#include "runtime/plugins/clipboard_plugin.hpp"

#include "core/app_core.hpp"
#include "plugins/plugin_commands.hpp"

namespace runtime {

namespace {

struct TextArgs {
    std::string text;
    static constexpr reader::Field<TextArgs> fields[] = { reader::member<&TextArgs::text>("text") };
};

Result<> write_text(ClipboardPlugin&, App const& app, Invoke const&, TextArgs const& args)
{
    // Plugin commands arrive on the main thread, where the backend may be used.
    return app.core()->backend().write_clipboard_text(args.text);
}

constexpr PluginCommand<ClipboardPlugin> commands[] = { command<write_text>("write_text") };

} // namespace

bool ClipboardPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_command<ClipboardPlugin>(commands, *this, app, command, call);
}

} // namespace runtime
