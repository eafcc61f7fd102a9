#pragma once
// Text secrets of this program in the desktop's secret store (the freedesktop Secret
// Service, through libsecret), found by the program's identifier and a purpose. The GLib
// types stay inside the source file. The calls wait for the store, which may ask the user
// to unlock it: worker threads only. Safe from any thread.

#include "runtime/result.hpp"

#include <optional>
#include <string>

namespace runtime::system {

struct SecretName {
    std::string identifier; // the program's, e.g. "nl.velk.qv"
    std::string purpose;    // what the secret is for, e.g. "data-protection"
};

// Whether the session bus has a secret store, running or startable. False also when there
// is no session bus at all.
[[nodiscard]] bool secret_store_available();

// The secret, or none when the store holds none of that name.
[[nodiscard]] Result<std::optional<std::string>> lookup_secret(SecretName const& name);

// Stores the secret in the default collection under `label`, replacing one of that name.
Result<> store_secret(SecretName const& name, std::string const& label, std::string const& secret);

} // namespace runtime::system
