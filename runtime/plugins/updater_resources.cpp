/*
 * Keeps offered updates and downloaded archives in two tables under one mutex. Both draw their
 * handles from one counter, so a number names either an update or an archive, not both. Adding an
 * entry may drop the oldest of its kind.
 */
#include "plugins/updater_resources.hpp"

namespace runtime {

namespace {

// Every page's check makes an update handle, so several stay usable; but not without end.
constexpr std::size_t kept_updates = 16;
// Archives can take hundreds of megabytes of disk each.
constexpr std::size_t kept_archives = 2;

// Handles only grow and the map is sorted by them, so its first entry is the oldest. With a limit
// of 2, adding 8 to 3 and 5 drops 3.
template<typename Map>
void keep_newest(Map& map, std::size_t count)
{
    while (map.size() > count)
        map.erase(map.begin());
}

} // namespace

std::uint64_t UpdaterResources::add_update(std::shared_ptr<OfferedUpdateResource const> update)
{
    std::lock_guard lock(m_mutex);
    auto rid = m_next++;
    m_updates.emplace(rid, std::move(update));
    keep_newest(m_updates, kept_updates);
    return rid;
}

std::uint64_t UpdaterResources::add_archive(std::shared_ptr<ArchiveResource> archive)
{
    std::lock_guard lock(m_mutex);
    auto rid = m_next++;
    m_archives.emplace(rid, std::move(archive));
    keep_newest(m_archives, kept_archives);
    return rid;
}

// The caller shares ownership, so an update dropped from the table meanwhile stays valid for a
// running job.
std::shared_ptr<OfferedUpdateResource const> UpdaterResources::update(std::uint64_t rid) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_updates.find(rid);
    return found == m_updates.end() ? nullptr : found->second;
}

std::shared_ptr<ArchiveResource> UpdaterResources::take_archive(std::uint64_t rid)
{
    std::lock_guard lock(m_mutex);
    auto found = m_archives.find(rid);
    if (found == m_archives.end())
        return nullptr;
    auto archive = std::move(found->second);
    m_archives.erase(found);
    return archive;
}

} // namespace runtime
