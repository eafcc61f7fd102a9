#pragma once
// Data protected for the current user: sealed (sealed_data.hpp) with a key that the
// desktop's secret store keeps for the program, made on first use. The key is looked up
// once and then kept in memory for the life of the process. Safe from any thread; the
// first use waits for the secret store, so worker threads only.

#include "runtime/result.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::system {

class DataProtection {
public:
    DataProtection(std::string identifier, std::string application_name);
    ~DataProtection();
    DataProtection(DataProtection const&) = delete;
    DataProtection& operator=(DataProtection const&) = delete;

    // None when the session has no secret store, or when it did not answer in time.
    [[nodiscard]] Result<std::optional<std::string>> protect(std::string_view plain);
    [[nodiscard]] Result<std::string> unprotect(std::string_view sealed);

private:
    enum class WhenMissing {
        Create,
        Fail,
    };
    // Makes m_key ready; false when there is no secret store. Called with m_mutex held.
    [[nodiscard]] Result<bool> ready_key(WhenMissing when_missing);

    std::string m_identifier;
    std::string m_application_name;
    // Held across the secret store's answers, so that two first uses make one key.
    std::mutex m_mutex;
    // Empty until found or made; wiped when the process ends.
    std::string m_key;
};

} // namespace runtime::system
