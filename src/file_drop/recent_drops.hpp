#pragma once
// The files the user last dropped on each window, as the native drop delivered them, and the
// tab they fell on. A page can name any path in a drop command; only paths of a native drop
// on the window moments before are read, and they go to the tab that was under the pointer.
// Process-wide; safe from any thread.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velk::file_drop {

// How long after a native drop its paths may be read.
inline constexpr std::chrono::seconds drop_lifetime { 30 };

// Replaces what `window` received before. `tab`: the tab whose web view took the drop; empty
// when it fell on a web view that is no tab's.
void remember_native_drop(std::string const& window, std::vector<std::string> paths,
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now(), std::string tab = {});
// True when every one of `paths` came with the latest native drop on `window` no longer
// than drop_lifetime before `now`.
[[nodiscard]] bool were_dropped(std::string const& window, std::vector<std::string> const& paths,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// The tab the latest native drop on `window` fell on, when `paths` all came with it no longer
// than drop_lifetime before `now` and it fell on a tab.
[[nodiscard]] std::optional<std::string> drop_target(std::string const& window, std::vector<std::string> const& paths,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

} // namespace velk::file_drop
