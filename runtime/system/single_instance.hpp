#pragma once
// The single-instance slot of one program for one user: a Unix stream socket in a folder
// that only the user can enter. The first start listens on it; a later start connects,
// hands over its arguments and working directory, waits for the acknowledgement and ends.
//
// Wire form, client to server: a 4-byte big-endian length, then that many bytes of JSON
// {"argv": [..], "cwd": ".."}. Server to client: one byte, 0x06, once the handler has
// returned.

#include "runtime/result.hpp"
#include "runtime/system.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace runtime::system {

// $XDG_RUNTIME_DIR/<identifier>, or /tmp/<identifier>-<uid> without a runtime folder;
// created with mode 0700 and refused unless it is a real folder owned by the user.
[[nodiscard]] Result<std::filesystem::path> instance_folder(std::string const& identifier);

// The listening side. Destroying it stops its thread and removes its socket.
class InstanceServer {
public:
    virtual ~InstanceServer() = default;
};

struct InstanceClaim {
    InstanceRole role { InstanceRole::Primary };
    std::unique_ptr<InstanceServer> server; // set for Primary
};

// Claims the slot in `folder`. As Primary, `handler` is called on the server's thread for
// every connection of a process of the same user. A socket that no one listens on any more
// is removed and taken over.
[[nodiscard]] Result<InstanceClaim> claim_instance(std::filesystem::path const& folder,
    std::vector<std::string> const& argv, std::string const& cwd, SecondInstanceHandler handler);

} // namespace runtime::system
