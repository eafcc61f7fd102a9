#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"
#include "window_manager/uuid.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

namespace velk {

using runtime::Json;
using runtime::Result;

namespace {

constexpr char const log_target[] = "app_lib::window_manager";
constexpr char const user_agent[] = "velk-qv-desktop";

// One of the two windows that exist once and are built ahead of use.
struct SingletonWindow {
    char const* noun; // "settings" or "updater", as the log lines name it
    runtime::WindowDef (*definition)();
};

runtime::WindowDef settings_definition()
{
    runtime::WindowDef def;
    def.label = "settings";
    def.url = "/settings";
    def.title = "Instellingen";
    def.width = 900;
    def.height = 600;
    def.min_width = 600;
    def.min_height = 400;
    def.resizable = true;
    def.visible = false;
    def.decorations = false;
    def.center = true;
    def.user_agent = user_agent;
    return def;
}

runtime::WindowDef updater_definition()
{
    runtime::WindowDef def;
    def.label = "updater";
    def.url = "/updater";
    def.title = "Update";
    def.width = 450;
    def.height = 350;
    def.min_width = 400;
    def.min_height = 300;
    def.resizable = false;
    def.visible = false;
    def.decorations = false;
    def.center = true;
    def.always_on_top = true;
    def.user_agent = user_agent;
    return def;
}

constexpr SingletonWindow settings_window { "settings", settings_definition };
constexpr SingletonWindow updater_window { "updater", updater_definition };

std::string capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

Result<> open_singleton(runtime::App const& app, SingletonWindow const& kind)
{
    auto def = kind.definition();
    if (auto window = app.get_window(def.label)) {
        if (auto shown = window->show(); !shown)
            runtime::log::warn(log_target, fmt::format("Failed to show {} window: {}", kind.noun, shown.error()));
        if (auto focused = window->set_focus(); !focused)
            runtime::log::warn(log_target, fmt::format("Failed to focus {} window: {}", kind.noun, focused.error()));
        return {};
    }
    auto built = app.create_window(std::move(def));
    if (!built) {
        auto message = fmt::format("Failed to create {} window: {}", kind.noun, built.error());
        runtime::log::error(log_target, message);
        return runtime::fail(message);
    }
    runtime::log::info(log_target, fmt::format("{} window created", capitalised(kind.noun)));
    return {};
}

runtime::WindowDef created_window_definition(std::string const& label, WindowOptions const& options)
{
    runtime::WindowDef def;
    def.label = label;
    def.url = options.url;
    def.title = options.title;
    def.decorations = false;
    if (options.fullscreen) {
        def.fullscreen = true;
    } else {
        def.width = static_cast<double>(options.width);
        def.height = static_cast<double>(options.height);
        def.resizable = true;
        def.center = true;
    }
    def.user_agent = user_agent;
    return def;
}

} // namespace

Json window_layout_to_json(WindowLayout const& layout)
{
    Json out = Json::object();
    out["tabs"] = tabs_to_json(layout.tabs);
    out["split_view"] = layout.split_view;
    out["right_tabs"] = layout.right_tabs ? tabs_to_json(*layout.right_tabs) : Json(nullptr);
    return out;
}

WindowManager::WindowManager(runtime::App app)
    : m_app(std::move(app))
    , m_windows(WindowTable { { "main", WindowEntry {} } })
{
}

std::string WindowManager::create_window(std::string const& window_type, WindowOptions const& options)
{
    auto label = window_type + "_" + make_uuid_v4();
    windows()->emplace(label, WindowEntry {});

    // The caller gets the label at once; the window is built beside it and found later by
    // label, so the thread shares nothing but copies with the caller.
    auto build = [app = m_app, def = created_window_definition(label, options)]() mutable {
        auto label = def.label;
        if (auto built = app.create_window(std::move(def)); !built)
            runtime::log::error(log_target, fmt::format("Failed to create window {}: {}", label, built.error()));
    };
    try {
        std::thread(std::move(build)).detach();
    } catch (std::system_error const& error) {
        runtime::log::error(log_target, fmt::format("Failed to create window {}: {}", label, error.what()));
    }
    return label;
}

Result<> WindowManager::close_window(std::string const& label)
{
    auto window = m_app.get_window(label);
    if (!window)
        return runtime::fail("Window not found: " + label);
    if (auto closed = window->close(); !closed)
        return runtime::fail("Failed to close window: " + closed.error());
    windows()->erase(label);
    return {};
}

Result<WindowLayout> WindowManager::get_window_layout(std::string const& window_id)
{
    auto table = windows();
    auto found = table->find(window_id);
    if (found == table->end())
        return runtime::fail("Window not found: " + window_id);
    auto const& entry = found->second;
    return WindowLayout { entry.tabs, entry.split_view, entry.right_tabs };
}

Result<> WindowManager::open_settings_window()
{
    return open_singleton(m_app, settings_window);
}

Result<> WindowManager::open_updater_window()
{
    return open_singleton(m_app, updater_window);
}

} // namespace velk
