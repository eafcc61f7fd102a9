#pragma once
// The keyboard-shortcut recogniser's state: the keys held down, the actions sent since the
// last key release, and the time of the latest key event that had one. Each cell has its own lock, taken
// in the order last_key_time, pressed_keys, fired_actions, and none is held while the
// recogniser calls into the application. Safe from any thread.

#include "shared/locked.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace velk {

class ShortcutState {
public:
    // A key event's time, in milliseconds of the clock the desktop stamps its events with.
    using KeyTime = std::chrono::milliseconds;

    // Key codes as the device events name them ("ControlLeft", "KeyT", ...).
    [[nodiscard]] LockedRef<std::set<std::string>> pressed_keys() { return m_pressed_keys.lock(); }
    // Action names ("new-tab", "zoom-in", ...).
    [[nodiscard]] LockedRef<std::set<std::string>> fired_actions() { return m_fired_actions.lock(); }
    // Nothing until a key event with a time has come.
    [[nodiscard]] LockedRef<std::optional<KeyTime>> last_key_time() { return m_last_key_time.lock(); }

private:
    Locked<std::set<std::string>> m_pressed_keys;
    Locked<std::set<std::string>> m_fired_actions;
    Locked<std::optional<KeyTime>> m_last_key_time;
};

} // namespace velk
