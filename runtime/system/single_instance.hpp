#pragma once
// The single-instance slot of one program for one user, in a folder that only the user can
// enter. The slot is a lock on "instance.slot" that the running instance holds for its
// whole life (the kernel lets go of it when the process ends, however it ends); beside it
// lies the Unix socket "instance.sock" on which that instance takes the command lines of
// later starts (system/hand_over_frame.hpp gives their form). A start that finds the slot
// held hands its arguments over and ends; when the holder does not take them in time, the
// start ends too, so that there is never a second instance. A holder that ends before it
// has taken them frees the slot, and the start claims it again.

#include "runtime/result.hpp"
#include "runtime/system.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace runtime::system {

// $XDG_RUNTIME_DIR/<identifier>, or /tmp/<identifier>-<uid> without a runtime folder;
// created with mode 0700 and refused unless it is a real folder owned by the user.
[[nodiscard]] Result<std::filesystem::path> instance_folder(std::string const& identifier);

// What the slot holder keeps: the slot's lock and, when it could listen, the server of
// later starts. Destroying it stops the server, removes the socket and frees the slot.
class InstanceSlot {
public:
    virtual ~InstanceSlot() = default;
};

struct SlotClaim {
    InstanceClaim claim;
    std::unique_ptr<InstanceSlot> slot; // set when this process holds the slot
};

struct ClaimOptions {
    // How long a later start waits for the running instance to take its arguments (or,
    // when that instance went away meanwhile, for its end and the next claim).
    std::chrono::milliseconds hand_over_deadline { 5000 };
    // How long the running instance waits for the frame of a later start.
    std::chrono::milliseconds serve_deadline { 2000 };
};

// Claims the slot in `folder`. As Primary, `handler` is called on the server's thread for
// every later start of the same user.
[[nodiscard]] SlotClaim claim_instance(std::filesystem::path const& folder, std::vector<std::string> const& argv,
    std::string const& cwd, SecondInstanceHandler handler, ClaimOptions options = {});

} // namespace runtime::system
