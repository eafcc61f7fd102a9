#pragma once
// The updater's work, run on the task pool: each job settles its call's responder once.
// What the jobs share lives in UpdaterShared; no lock of it is held across a transfer, an
// installation or a call into the application.

#include "plugins/updater_channel.hpp"
#include "plugins/updater_resources.hpp"
#include "runtime/invoke.hpp"
#include "updater/https_transfer.hpp"
#include "updater/update_check.hpp"
#include "runtime/version.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace runtime {

struct UpdaterShared {
    updater::UpdateSource source;
    updater::TransferOptions transfer; // user agent and trusted authorities
    Version running;
    std::string product;
    UpdaterResources resources;
    // One download or installation at a time.
    std::atomic<bool> busy { false };
};

using Headers = std::vector<std::pair<std::string, std::string>>;

void check_job(App const& app, std::shared_ptr<UpdaterShared> shared, Headers headers, Responder responder);
void download_job(App const& app, std::shared_ptr<UpdaterShared> shared, std::uint64_t rid, DownloadChannel channel,
    Responder responder);
void install_job(App const& app, std::shared_ptr<UpdaterShared> shared, std::uint64_t update_rid,
    std::optional<std::uint64_t> bytes_rid, Responder responder);
void download_and_install_job(App const& app, std::shared_ptr<UpdaterShared> shared, std::uint64_t rid,
    DownloadChannel channel, Responder responder);

// The reply of a check that found `update` under `rid`:
// {rid, currentVersion, version, date, body, rawJson}.
[[nodiscard]] Json update_reply(std::uint64_t rid, UpdaterShared const& shared, updater::OfferedUpdate const& update);

// What install fails with when no archive was downloaded for it.
inline constexpr char install_before_download[] = "Update.install called before Update.download";
// Archives larger than this are not releases of this program.
inline constexpr std::uint64_t max_archive_bytes = 1ull << 30;

} // namespace runtime
