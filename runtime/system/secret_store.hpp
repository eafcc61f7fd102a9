#pragma once
// Text secrets of this program in the desktop's secret store (the freedesktop Secret
// Service, through libsecret), found by the program's identifier and a purpose. The GLib
// types stay inside the source file. The calls wait for the store, which may ask the user
// to unlock it, for a bounded time: worker threads only. Safe from any thread.

#include "runtime/result.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::system {

struct SecretName {
    std::string identifier; // the program's, e.g. "nl.velk.qv"
    std::string purpose;    // what the secret is for, e.g. "data-protection"
};

// How long a call waits for the store's answer, a prompt of the store that the user is to
// answer included; a call without an answer by then fails with the no-answer text.
inline constexpr std::chrono::seconds secret_store_answer_time { 15 };
inline constexpr char const no_answer_prefix[] = "the secret store did not answer within";

// Whether a failure of the calls below is the store not answering in time.
[[nodiscard]] bool is_no_answer(std::string_view error);

// Whether the session bus has a secret store, running or startable. False also when there
// is no session bus at all.
[[nodiscard]] bool secret_store_available();

// The secret, or none when the store holds none of that name.
[[nodiscard]] Result<std::optional<std::string>> lookup_secret(SecretName const& name);

// Stores the secret in the default collection under `label`, replacing one of that name.
Result<> store_secret(SecretName const& name, std::string const& label, std::string const& secret);

} // namespace runtime::system
