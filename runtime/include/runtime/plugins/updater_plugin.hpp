#pragma once
// "updater": finds, downloads, verifies and installs new versions of the program.
//
//   check {headers?: [[name, value], ...]}
//       -> null when nothing newer is offered for this platform, else
//          {rid, currentVersion, version, date, body, rawJson}
//   download {rid, onEvent?} -> the rid of the downloaded archive
//   install {updateRid, bytesRid} -> null once installed
//   download_and_install {rid, onEvent?} -> null once downloaded and installed
//
// `onEvent` is a callback id of the page's bridge (transformCallback); the download's
// messages go to it (plugins/updater_channel.hpp). The release manifest comes from the
// endpoints of the "updater" plugin settings, the archive's signature is checked against
// their "pubkey" before anything is unpacked, and only a self-contained bundle is replaced
// (system/bundle_layout.hpp). No command restarts the program: that is the process
// plugin's restart, which the page asks for once the installation has completed.
//
// Every command runs on the task pool; its work never blocks the main thread.

#include "runtime/plugin.hpp"

#include <filesystem>
#include <memory>

namespace runtime {

struct UpdaterShared;

struct UpdaterOptions {
    // Certificates of the authorities that the update host's certificate may chain to,
    // used instead of the system's store. Empty in the program; tests name the authority
    // of the local update host they start.
    std::filesystem::path ca_file;
};

class UpdaterPlugin final : public Plugin {
public:
    explicit UpdaterPlugin(UpdaterOptions options = {});
    ~UpdaterPlugin() override;

    [[nodiscard]] std::string_view name() const override { return "updater"; }
    Result<> initialize(App const& app) override;
    bool handle(App const& app, std::string_view command, Invoke& call) override;

private:
    UpdaterOptions m_options;
    std::shared_ptr<UpdaterShared> m_shared;
};

} // namespace runtime
