#pragma once
// "saved_cookies.json" in the application-data folder: where it is, and its content read
// and written whole. A write replaces the file in one step with mode 0600, protected for
// the current user when the session has a secret store, plain JSON (with one warning per
// run) when it has none. A read accepts both forms. Safe from any thread but the main one
// (protection may wait for the secret store).

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace velk {

// The path, or "Failed to get app data dir: " and the cause.
[[nodiscard]] runtime::Result<std::filesystem::path> cookies_file_path(runtime::App const& app);

class SavedCookiesFile {
public:
    // The file's JSON text with its protection undone; none when there is no file (or its
    // metadata cannot be read). Failures: "Failed to read cookies file: " and the cause.
    [[nodiscard]] runtime::Result<std::optional<std::string>> read(runtime::App const& app,
        std::filesystem::path const& path) const;
    // Failures: "Failed to create directory: " or "Failed to write cookies: " and the cause.
    runtime::Result<> write(runtime::App const& app, std::filesystem::path const& path, std::string const& text);

private:
    std::atomic<bool> m_warned_unprotected { false };
};

} // namespace velk
