/*
 * Answers the page's window commands by looking the name up in a table of handlers. A handler
 * first resolves its target window, then runs one operation on it and turns the result into JSON.
 * Simple operations share one template, while those that need several steps or return a structure
 * have handlers of their own. Lookup and operation errors are passed back as the command's
 * failure.
 */
#include "plugins/window_plugin.hpp"

#include "plugins/plugin_commands.hpp"

#include "runtime/app.hpp"

namespace runtime {

namespace {

// Each command but get_all_windows acts on one window: `label`, or the caller's own.
struct TargetArgs {
    std::optional<std::string> label;
    static constexpr reader::Field<TargetArgs> fields[] = {
        reader::member<&TargetArgs::label>("label", reader::keep_default),
    };
};

// An explicit label that matches no window is an error; the caller's own window is used only when
// no label was given.
Result<Window> target(App const& app, Invoke const& call, TargetArgs const& args)
{
    auto label = args.label.value_or(call.caller.window_label);
    auto window = app.get_window(label);
    if (!window)
        return fail("window not found: " + label);
    return *window;
}

// A command that runs one operation of the window and answers with its result.
template<auto Operation>
Result<Json> on_window(WindowPlugin&, App const& app, Invoke const& call, TargetArgs const& args)
{
    auto const window = TRY(target(app, call, args));
    auto result = (window.*Operation)();
    if (!result)
        return fail(std::move(result.error()));
    // A void result has no value to read, so this must be decided at compile time. Such operations
    // answer null, and others, such as is_visible, answer their value.
    if constexpr (std::is_void_v<typename decltype(result)::value_type>)
        return Json(nullptr);
    else
        return Json(*result);
}

// Reads the present state and then does the opposite. If the state cannot be read, TRY returns the
// error and the window is left as it was.
Result<Json> toggle_maximize(WindowPlugin&, App const& app, Invoke const& call, TargetArgs const& args)
{
    auto const window = TRY(target(app, call, args));
    if (TRY(window.is_maximized()))
        TRY_VOID(window.unmaximize());
    else
        TRY_VOID(window.maximize());
    return Json(nullptr);
}

Result<Json> inner_size(WindowPlugin&, App const& app, Invoke const& call, TargetArgs const& args)
{
    // The inner TRY covers finding the window, the outer one reading its size; either error ends
    // the command.
    auto const size = TRY(TRY(target(app, call, args)).inner_size());
    return Json { { "width", size.width }, { "height", size.height } };
}

// Has its own handler, as inner_size does, to give the two numbers names in the reply.
Result<Json> inner_position(WindowPlugin&, App const& app, Invoke const& call, TargetArgs const& args)
{
    auto const position = TRY(TRY(target(app, call, args)).inner_position());
    return Json { { "x", position.x }, { "y", position.y } };
}

// Takes no label and ignores the caller: the answer is a plain array of labels, empty when there
// are no windows.
Result<Json> get_all_windows(WindowPlugin&, App const& app, Invoke const&, NoArgs const&)
{
    Json labels = Json::array();
    for (auto const& window : app.windows())
        labels.push_back(window.label());
    return labels;
}

// The strings are the names pages call, so renaming one breaks its callers. Two names lead to
// toggle_maximize and behave alike.
constexpr PluginCommand<WindowPlugin> commands[] = {
    command<on_window<&Window::show>>("show"),
    command<on_window<&Window::hide>>("hide"),
    command<on_window<&Window::close>>("close"),
    command<on_window<&Window::destroy>>("destroy"),
    command<on_window<&Window::minimize>>("minimize"),
    command<on_window<&Window::unminimize>>("unminimize"),
    command<on_window<&Window::maximize>>("maximize"),
    command<on_window<&Window::unmaximize>>("unmaximize"),
    command<toggle_maximize>("toggle_maximize"),
    command<toggle_maximize>("internal_toggle_maximize"),
    command<on_window<&Window::set_focus>>("set_focus"),
    command<on_window<&Window::start_dragging>>("start_dragging"),
    command<on_window<&Window::is_maximized>>("is_maximized"),
    command<on_window<&Window::is_minimized>>("is_minimized"),
    command<on_window<&Window::is_visible>>("is_visible"),
    command<on_window<&Window::is_focused>>("is_focused"),
    command<inner_size>("inner_size"),
    command<inner_position>("inner_position"),
    command<on_window<&Window::scale_factor>>("scale_factor"),
    command<get_all_windows>("get_all_windows"),
};

} // namespace

bool WindowPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_command<WindowPlugin>(commands, *this, app, command, call);
}

} // namespace runtime
