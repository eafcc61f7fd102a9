#include "file_drop/recent_drops.hpp"

#include <algorithm>
#include <map>
#include <mutex>

namespace velk::file_drop {

namespace {

struct Drop {
    std::vector<std::string> paths;
    std::chrono::steady_clock::time_point at;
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
    std::chrono::steady_clock::time_point at)
{
    auto& all = drops();
    std::scoped_lock hold(all.lock);
    all.by_window[window] = Drop { std::move(paths), at };
}

bool were_dropped(std::string const& window, std::vector<std::string> const& paths,
    std::chrono::steady_clock::time_point now)
{
    auto& all = drops();
    std::scoped_lock hold(all.lock);
    auto found = all.by_window.find(window);
    if (found == all.by_window.end() || now - found->second.at > drop_lifetime)
        return false;
    auto const& dropped = found->second.paths;
    return std::ranges::all_of(paths, [&](auto const& path) { return std::ranges::find(dropped, path) != dropped.end(); });
}

} // namespace velk::file_drop
