#pragma once
// The updater's resource handles: the update a check offered and the archive a download
// stored, each named to the page by a number (rid). Safe from any thread; the table's lock
// is held only to look up, add or remove an entry.

#include "updater/archive_file.hpp"
#include "updater/update_check.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace runtime {

struct OfferedUpdateResource {
    updater::OfferedUpdate update;
    // The check's request headers, sent again with the download.
    std::vector<std::pair<std::string, std::string>> headers;
};

struct ArchiveResource {
    std::uint64_t update_rid { 0 };
    updater::ArchiveFile file;
};

class UpdaterResources {
public:
    std::uint64_t add_update(std::shared_ptr<OfferedUpdateResource const> update);
    std::uint64_t add_archive(std::shared_ptr<ArchiveResource> archive);

    [[nodiscard]] std::shared_ptr<OfferedUpdateResource const> update(std::uint64_t rid) const;
    // Takes the archive out of the table: installing consumes it.
    [[nodiscard]] std::shared_ptr<ArchiveResource> take_archive(std::uint64_t rid);

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_next { 1 };
    std::map<std::uint64_t, std::shared_ptr<OfferedUpdateResource const>> m_updates;
    std::map<std::uint64_t, std::shared_ptr<ArchiveResource>> m_archives;
};

} // namespace runtime
