/*
 * Keeps the latest native drop of each window in one process-wide map behind a single lock.
 * were_dropped and drop_target both ask fresh_drop, so they judge age and paths by the same rule.
 * Entries are not removed: an old one stays until the window's next drop and is ignored once older
 * than drop_lifetime.
 */
#include "file_drop/recent_drops.hpp"

#include <algorithm>
#include <map>
#include <mutex>

namespace velk::file_drop {

namespace {

struct Drop {
    std::vector<std::string> paths;
    std::chrono::steady_clock::time_point at;
    std::string tab;
};

struct Drops {
    std::mutex lock;
    std::map<std::string, Drop> by_window;
};

Drops& drops()
{
    static Drops instance;
    return instance;
}

} // namespace

void remember_native_drop(std::string const& window, std::vector<std::string> paths,
    std::chrono::steady_clock::time_point at, std::string tab)
{
    auto& all = drops();
    std::scoped_lock hold(all.lock);
    all.by_window[window] = Drop { std::move(paths), at, std::move(tab) };
}

namespace {

// The latest drop on `window` when it is fresh and holds all of `paths`. Under the lock.
Drop const* fresh_drop(Drops const& all, std::string const& window, std::vector<std::string> const& paths,
    std::chrono::steady_clock::time_point now)
{
    auto found = all.by_window.find(window);
    // A drop exactly drop_lifetime old still counts.
    if (found == all.by_window.end() || now - found->second.at > drop_lifetime)
        return nullptr;
    auto const& dropped = found->second.paths;
    // Paths must match as exact strings, in any order; an empty list passes whenever the drop is
    // fresh.
    bool const all_dropped
        = std::ranges::all_of(paths, [&](auto const& path) { return std::ranges::find(dropped, path) != dropped.end(); });
    return all_dropped ? &found->second : nullptr;
}

} // namespace

bool were_dropped(std::string const& window, std::vector<std::string> const& paths,
    std::chrono::steady_clock::time_point now)
{
    auto& all = drops();
    std::scoped_lock hold(all.lock);
    return fresh_drop(all, window, paths, now) != nullptr;
}

std::optional<std::string> drop_target(std::string const& window, std::vector<std::string> const& paths,
    std::chrono::steady_clock::time_point now)
{
    auto& all = drops();
    std::scoped_lock hold(all.lock);
    auto const* drop = fresh_drop(all, window, paths, now);
    if (drop == nullptr || drop->tab.empty())
        return std::nullopt;
    // Copied out while the lock is held, since `drop` points into the map and another drop could
    // replace the entry.
    return drop->tab;
}

} // namespace velk::file_drop
