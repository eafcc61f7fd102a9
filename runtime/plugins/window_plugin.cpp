#include "plugins/window_plugin.hpp"

#include "plugins/plugin_args.hpp"

#include "runtime/app.hpp"

#include <array>
#include <functional>

namespace runtime {

namespace {

using WindowCommand = std::function<Result<Json>(Window const&)>;

// Adapts a Window operation that returns Result<T> to one that returns its JSON.
template<typename T>
WindowCommand reply(Result<T> (Window::*operation)() const)
{
    return [operation](Window const& window) -> Result<Json> {
        if constexpr (std::is_void_v<T>) {
            TRY_VOID((window.*operation)());
            return Json(nullptr);
        } else {
            return Json(TRY((window.*operation)()));
        }
    };
}

Result<Json> toggle_maximize(Window const& window)
{
    if (TRY(window.is_maximized()))
        TRY_VOID(window.unmaximize());
    else
        TRY_VOID(window.maximize());
    return Json(nullptr);
}

Result<Json> inner_size(Window const& window)
{
    auto const size = TRY(window.inner_size());
    return Json { { "width", size.width }, { "height", size.height } };
}

Result<Json> inner_position(Window const& window)
{
    auto const position = TRY(window.inner_position());
    return Json { { "x", position.x }, { "y", position.y } };
}

struct Entry {
    std::string_view name;
    WindowCommand run;
};

std::array<Entry, 20> const& commands()
{
    static std::array<Entry, 20> const table { {
        { "show", reply(&Window::show) },
        { "hide", reply(&Window::hide) },
        { "close", reply(&Window::close) },
        { "destroy", reply(&Window::destroy) },
        { "minimize", reply(&Window::minimize) },
        { "unminimize", reply(&Window::unminimize) },
        { "maximize", reply(&Window::maximize) },
        { "unmaximize", reply(&Window::unmaximize) },
        { "toggle_maximize", toggle_maximize },
        { "internal_toggle_maximize", toggle_maximize },
        { "set_focus", reply(&Window::set_focus) },
        { "start_dragging", reply(&Window::start_dragging) },
        { "is_maximized", reply(&Window::is_maximized) },
        { "is_minimized", reply(&Window::is_minimized) },
        { "is_visible", reply(&Window::is_visible) },
        { "is_focused", reply(&Window::is_focused) },
        { "inner_size", inner_size },
        { "inner_position", inner_position },
        { "scale_factor", reply(&Window::scale_factor) },
        { "get_all_windows", nullptr },
    } };
    return table;
}

Result<Json> run(App const& app, Entry const& entry, Invoke const& call)
{
    if (!entry.run) {
        Json labels = Json::array();
        for (auto const& window : app.windows())
            labels.push_back(window.label());
        return labels;
    }
    PluginArgs args(call, entry.name);
    auto label = TRY(args.optional_string("label")).value_or(call.caller.window_label);
    auto window = app.get_window(label);
    if (!window)
        return fail("window not found: " + label);
    return entry.run(*window);
}

} // namespace

bool WindowPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    for (auto const& entry : commands()) {
        if (entry.name == command) {
            call.responder.settle(run(app, entry, call));
            return true;
        }
    }
    return false;
}

} // namespace runtime
