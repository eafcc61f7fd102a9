#include "input/shortcuts.hpp"

#include "window_manager/window_manager.hpp"

#include <array>
#include <string_view>

namespace velk {

namespace {

enum class Kind {
    Once,
    Repeat,
};

struct HeldModifiers {
    bool primary { false };
    bool shift { false };
    bool alt { false };
};

bool held(std::set<std::string> const& keys, std::initializer_list<std::string_view> codes)
{
    for (auto code : codes)
        if (keys.contains(std::string(code)))
            return true;
    return false;
}

struct Match {
    char const* action;
    Kind kind;
};

// The chords, tried in order; the first whose condition holds decides.
std::optional<Match> match_chord(std::set<std::string> const& keys, HeldModifiers const& m)
{
    if (!m.alt && !m.shift && held(keys, { "KeyT" }))
        return Match { "new-tab", Kind::Once };
    if (!m.alt && !m.shift && held(keys, { "KeyW" }))
        return Match { "close-tab", Kind::Once };
    if (m.shift && held(keys, { "Tab" }))
        return Match { "prev-tab", Kind::Repeat };
    if (!m.shift && held(keys, { "Tab" }))
        return Match { "next-tab", Kind::Repeat };
    if (!m.shift && held(keys, { "Equal", "NumpadAdd" }))
        return Match { "zoom-in", Kind::Repeat };
    if (!m.shift && held(keys, { "Minus", "NumpadSubtract" }))
        return Match { "zoom-out", Kind::Repeat };
    if (!m.shift && held(keys, { "Digit0", "Numpad0" }))
        return Match { "zoom-reset", Kind::Once };
    return std::nullopt;
}

// The program window whose native handle is `handle`; windows whose handle can't be read
// are skipped.
std::optional<runtime::Window> window_with_handle(std::vector<runtime::Window> const& windows, std::uint64_t handle)
{
    for (auto const& window : windows) {
        auto native = window.native_handle();
        if (native && *native == handle)
            return window;
    }
    return std::nullopt;
}

std::string focused_tab_side(runtime::App const& app)
{
    auto manager = app.state<WindowManager>();
    if (!manager)
        return "LEFT";
    auto focused = manager->focused_tab_id();
    if (!focused)
        return "LEFT";
    auto tab = manager->find_tab(*focused);
    return tab && tab->is_right_pane.value_or(false) ? "RIGHT" : "LEFT";
}

void emit_to_every_window(runtime::App const& app, std::vector<runtime::Window> const& windows, std::string const& action,
    std::string const& side)
{
    for (auto const& window : windows)
        // A window that closed meanwhile misses the shortcut; the others still get it.
        (void)emit_keyboard_shortcut(app, ShortcutPayload { action, window.label(), side });
}

} // namespace

runtime::Result<> emit_keyboard_shortcut(runtime::App const& app, ShortcutPayload const& payload)
{
    return app.emit(std::string(keyboard_shortcut.name), events::payload_of(keyboard_shortcut, payload));
}

std::optional<bool> main_has_multiple_tabs(WindowManager& window_manager)
{
    auto count = window_manager.tab_count("main");
    if (!count)
        return std::nullopt;
    return *count > 1;
}

void forget_held_keys(ShortcutState& state)
{
    state.pressed_keys()->clear();
    state.fired_actions()->clear();
}

std::optional<std::string> process_key_event(ShortcutState& state, runtime::App const& app, std::string const& code,
    bool released, std::optional<ShortcutState::KeyTime> at)
{
    if (at) {
        // The pause is the user's, between the key events' own times: a program busy for a
        // while sees a chord's keys late, but they were pressed together. A clock that went
        // back (it wraps after 49 days) counts no pause.
        auto last = state.last_key_time();
        auto since = *last && *at > **last ? *at - **last : ShortcutState::KeyTime::zero();
        // A long pause forgets keys whose release we never saw (it happened elsewhere).
        if (since >= std::chrono::seconds(2))
            forget_held_keys(state);
        *last = *at;
    }

    std::optional<Match> chord;
    {
        auto pressed = state.pressed_keys();
        if (released) {
            pressed->erase(code);
            state.fired_actions()->clear();
            return std::nullopt;
        }
        pressed->insert(code);

        HeldModifiers modifiers {
            .primary = held(*pressed, { "ControlLeft", "ControlRight", "MetaLeft", "MetaRight" }),
            .shift = held(*pressed, { "ShiftLeft", "ShiftRight" }),
            .alt = held(*pressed, { "AltLeft", "AltRight" }),
        };
        if (!modifiers.primary)
            return std::nullopt;
        chord = match_chord(*pressed, modifiers);
    }
    // The hook runs on the main thread, one event at a time, so nothing changes the sets
    // between here and the check below; no lock is held while the application is asked.
    if (!chord)
        return std::nullopt;
    std::string const action = chord->action;

    auto windows = app.windows();
    // Closing the last tab of the main window would leave it empty: not from the keyboard.
    if (action == "close-tab") {
        if (auto foreground = app.foreground_window()) {
            auto window = window_with_handle(windows, *foreground);
            auto manager = app.state<WindowManager>();
            if (window && window->label() == "main" && manager && main_has_multiple_tabs(*manager) == false)
                return std::nullopt;
        }
    }

    {
        auto fired = state.fired_actions();
        if (chord->kind == Kind::Once && fired->contains(action))
            return std::nullopt;
        fired->insert(action);
    }

    auto foreground = app.foreground_window();
    if (!foreground) {
        emit_to_every_window(app, windows, action, "LEFT");
        return action;
    }
    auto side = focused_tab_side(app);
    auto target = window_with_handle(windows, *foreground);
    if (target && emit_keyboard_shortcut(app, ShortcutPayload { action, target->label(), side }))
        return action;
    emit_to_every_window(app, windows, action, side);
    return action;
}

} // namespace velk
