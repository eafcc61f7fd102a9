/*
 * Guards the window model with one mutex and carries its changes out to the running application. A
 * change runs the operation on the model under the lock, collects the effects it returns, and
 * applies them in order after the lock is released. Creating and closing windows keep the model
 * and the real windows in step, also without holding the lock over runtime calls. The queries hand
 * out copies, so no caller keeps a pointer into the model once the lock is gone.
 */
#include "window_manager/window_manager.hpp"

#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "window_manager/tab_events.hpp"
#include "shared/uuid.hpp"
#include "window_manager/window_definitions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace velk {

using runtime::Result;

namespace {

constexpr char const log_target[] = "app_lib::window_manager";

std::string capitalised(std::string text)
{
    // An empty text, or one that does not start with an ASCII lower-case letter, comes back
    // unchanged; "settings" becomes "Settings".
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The page part of an app-local address: before any query or fragment.
std::string_view page_of(std::string_view url)
{
    // "/settings?x=1" gives "/settings". Without either mark find_first_of returns npos and the
    // whole address is kept. The view points into the caller's string.
    return url.substr(0, url.find_first_of("?#"));
}

// A window type is the first word of a window's label: lower-case letters, digits and
// hyphens, so that the label stays a plain name and its "_" still parts type from id.
bool is_window_type(std::string_view type)
{
    constexpr std::size_t longest = 32;
    return !type.empty() && type.size() <= longest && std::ranges::all_of(type, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Which windows exist, asked once per window while effects are carried out.
class WindowPresence {
public:
    // Keeps a reference to the app, so it must not outlive it; apply holds one as a local for a
    // single run.
    explicit WindowPresence(runtime::App const& app)
        : m_app(app)
    {
    }
    bool exists(std::string const& label)
    {
        auto known = m_known.find(label);
        if (known == m_known.end())
            known = m_known.emplace(label, m_app.get_window(label).has_value()).first;
        return known->second;
    }
    // Makes the next exists() ask the runtime again, needed once a window may have closed.
    void forget(std::string const& label) { m_known.erase(label); }

private:
    runtime::App const& m_app;
    std::map<std::string, bool> m_known;
};

} // namespace

WindowManager::WindowManager(runtime::App app, PageCheck is_app_page, WindowModel model)
    : m_app(std::move(app))
    , m_is_app_page(std::move(is_app_page))
    , m_model(std::move(model))
{
}

// A failed operation returns from inside the locked block: the guard releases the mutex and no
// effect is applied.
Result<> WindowManager::change(std::function<Result<Effects>(WindowModel&)> const& operation)
{
    Effects effects;
    {
        std::lock_guard lock(m_mutex);
        effects = TRY(operation(m_model));
    }
    return apply(effects);
}

// Must run without the mutex, because close_window and keep_webview lock it themselves. The model
// has already changed by now, and an effect that fails does not roll it back.
Result<> WindowManager::apply(Effects const& effects)
{
    WindowPresence windows(m_app);
    for (auto const& effect : effects) {
        if (auto const* emit = std::get_if<Emit>(&effect)) {
            if (emit->only_if_window && !windows.exists(*emit->only_if_window))
                continue;
            auto emitted = m_app.emit(emit->event, emit->payload);
            if (emitted)
                continue;
            // Returning here drops the effects after this one, while those before it have already
            // taken place.
            if (emit->on_failure == OnFailure::EndWithError)
                return runtime::fail(emit->failure_text + emitted.error());
            if (emit->on_failure == OnFailure::LogError)
                runtime::log::error(emit->log_target, emit->failure_text + emitted.error());
        } else if (auto const* title = std::get_if<SetTitle>(&effect)) {
            if (!windows.exists(title->window))
                continue;
            auto set = runtime::Window(m_app, title->window).set_title(window_title_for(title->tab_title));
            if (!set && title->log_refusal)
                runtime::log::error(title->log_target,
                    fmt::format("Failed to update window title for {}: {}", title->window, set.error()));
        } else if (auto const* close = std::get_if<CloseWindow>(&effect)) {
            // The remembered answer would be stale after the close, so later effects for this
            // label look the window up afresh.
            windows.forget(close->label);
            // A failed close ends the run with its error, just as a failed EndWithError emission
            // does.
            TRY_VOID(close_window(close->label));
        } else if (auto const* webview = std::get_if<CloseWebview>(&effect)) {
            if (auto found = m_app.get_webview(webview->label))
                // One that went meanwhile needs no closing.
                (void)found->close();
        } else if (auto const* keep = std::get_if<KeepWebview>(&effect)) {
            keep_webview(*keep);
        }
    }
    return {};
}

void WindowManager::set_webview_keeper(WebviewKeeper keeper)
{
    std::lock_guard lock(m_mutex);
    m_keeper = std::move(keeper);
}

// Does nothing when the web view is gone. A missing keeper and a failed move lead to the same
// fallback, but just the failed move is logged.
void WindowManager::keep_webview(KeepWebview const& keep)
{
    auto webview = m_app.get_webview(keep.label);
    if (!webview)
        return;
    WebviewKeeper keeper;
    {
        // The keeper is copied under the lock and called after it is released, so it may call back
        // into the manager without meeting a held mutex.
        std::lock_guard lock(m_mutex);
        keeper = m_keeper;
    }
    if (keeper) {
        auto kept = keeper(keep.label, keep.window, keep.new_label);
        if (kept)
            return;
        runtime::log::warn(log_target,
            fmt::format("The web view of tab {} could not move to {}: {}", keep.label, keep.window, kept.error()));
    }
    if (keep.close_if_left)
        // One that went meanwhile needs no closing.
        (void)webview->close();
}

Result<std::string> WindowManager::create_window(std::string const& window_type, WindowOptions const& options)
{
    // Threat: any page may send create_window, and a window of the program carries the
    // bridge; only pages of the program itself may open in one.
    if (!is_window_type(window_type))
        return runtime::fail(fmt::format("Failed to create window: window type {} is not a plain name",
            runtime::quoted_text(window_type)));
    // The query and fragment are cut off before the check, so it judges the page alone, while the
    // window is later built with the full url.
    auto const page = page_of(options.url);
    // An address such as "//host/page" also starts with a slash but names another host, so it is
    // refused. Without a configured page check, every url is refused.
    bool const app_local = page.starts_with('/') && !page.starts_with("//");
    if (!app_local || !m_is_app_page || !m_is_app_page(page))
        return runtime::fail(fmt::format("Failed to create window: url {} is not a page of the application",
            runtime::quoted_excerpt(options.url)));

    // The id makes labels distinct, so several windows of one type can exist together: type "main"
    // gives "main_" followed by a fresh UUID.
    auto label = window_type + "_" + make_uuid_v4();
    {
        // The entry is added before the window is built, so code that runs as soon as the window
        // exists can already find it. The lock ends before the build.
        std::lock_guard lock(m_mutex);
        m_model.add_window(label);
    }
    // Built here, on the main thread where windows live, so that the label names a window
    // from the moment the caller has it.
    if (auto built = m_app.create_window(created_window_definition(label, options)); !built) {
        {
            // Takes back the entry added above, so a failed build leaves no window in the model
            // that never existed.
            std::lock_guard lock(m_mutex);
            m_model.remove_window(label);
        }
        auto message = fmt::format("Failed to create window {}: {}", label, built.error());
        runtime::log::error(log_target, message);
        return runtime::fail(message);
    }
    return label;
}

// The runtime window closes first and the model follows. If the window is missing or refuses to
// close, the entry stays and an error is returned.
Result<> WindowManager::close_window(std::string const& label)
{
    auto window = m_app.get_window(label);
    if (!window)
        return runtime::fail("Window not found: " + label);
    if (auto closed = window->close(); !closed)
        return runtime::fail("Failed to close window: " + closed.error());
    // Locking after the close leaves the mutex free for window_destroyed, should the closing be
    // reported while it is under way.
    std::lock_guard lock(m_mutex);
    m_model.remove_window(label);
    return {};
}

// Updates the model alone and makes no runtime call, as the window is already gone.
void WindowManager::window_destroyed(std::string const& label)
{
    std::lock_guard lock(m_mutex);
    m_model.remove_window(label);
}

Result<WindowLayout> WindowManager::get_window_layout(std::string const& window_id) const
{
    std::lock_guard lock(m_mutex);
    // An unknown window returns the model's error. The entry points into the model, so its tabs
    // are copied while the lock is still held.
    auto const* entry = TRY(m_model.entry(window_id));
    return WindowLayout { entry->tabs, entry->split_view, entry->right_tabs };
}

// Keeps one window per definition by looking up its fixed label before building. For an existing
// window, a failed show or focus is a warning and the call succeeds; a failed build is logged and
// returned.
Result<> WindowManager::open_singleton(SingletonWindow const& kind)
{
    auto def = kind.definition();
    if (auto window = m_app.get_window(def.label)) {
        if (auto shown = window->show(); !shown)
            runtime::log::warn(log_target, fmt::format("Failed to show {} window: {}", kind.noun, shown.error()));
        if (auto focused = window->set_focus(); !focused)
            runtime::log::warn(log_target, fmt::format("Failed to focus {} window: {}", kind.noun, focused.error()));
        return {};
    }
    // A new window is left hidden, as both definitions turn `visible` off; showing it is up to the
    // caller.
    auto built = m_app.create_window(std::move(def));
    if (!built) {
        auto message = fmt::format("Failed to create {} window: {}", kind.noun, built.error());
        runtime::log::error(log_target, message);
        return runtime::fail(message);
    }
    runtime::log::info(log_target, fmt::format("{} window created", capitalised(kind.noun)));
    return {};
}

Result<> WindowManager::open_settings_window()
{
    return open_singleton(settings_window);
}

Result<> WindowManager::open_updater_window()
{
    return open_singleton(updater_window);
}

bool WindowManager::tab_exists(std::string const& tab_id) const
{
    std::lock_guard lock(m_mutex);
    return m_model.find_tab(tab_id) != nullptr;
}

// Gives a copy, since a pointer into the model could dangle as soon as another thread changes the
// tabs.
std::optional<TabConfig> WindowManager::find_tab(std::string const& tab_id) const
{
    std::lock_guard lock(m_mutex);
    if (auto const* tab = m_model.find_tab(tab_id))
        return *tab;
    return std::nullopt;
}

std::optional<std::size_t> WindowManager::tab_count(std::string const& window_id) const
{
    std::lock_guard lock(m_mutex);
    // An unknown window gives nullopt, which callers can tell apart from 0 for a window without
    // tabs.
    auto entry = m_model.entry(window_id);
    if (!entry)
        return std::nullopt;
    // The qualification is needed: inside the class, the member tab_count hides the free function
    // of that name.
    return velk::tab_count(**entry);
}

// Lists ids window by window, left pane before right. With `active_only`, a window can contribute
// two ids, one from each pane.
std::vector<std::string> WindowManager::tab_ids(bool active_only) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    auto add = [&](std::vector<TabConfig> const& tabs) {
        for (auto const& tab : tabs)
            if (!active_only || tab.active)
                ids.push_back(tab.id);
    };
    for (auto const& [label, entry] : m_model.windows()) {
        add(entry.tabs);
        if (entry.right_tabs)
            add(*entry.right_tabs);
    }
    return ids;
}

std::vector<std::string> WindowManager::window_labels() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> labels;
    for (auto const& [label, entry] : m_model.windows())
        labels.push_back(label);
    return labels;
}

// The focused id lives in the model beside the tabs, so reading and setting it take the same mutex
// as tab changes.
std::optional<std::string> WindowManager::focused_tab_id() const
{
    std::lock_guard lock(m_mutex);
    return m_model.focused_tab_id();
}

void WindowManager::set_focused_tab_id(std::optional<std::string> tab_id)
{
    std::lock_guard lock(m_mutex);
    m_model.set_focused_tab_id(std::move(tab_id));
}

} // namespace velk
