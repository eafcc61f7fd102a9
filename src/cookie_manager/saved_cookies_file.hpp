#pragma once
// "saved_cookies.json" in the application-data folder: where it is, and its content read
// and written whole. A write replaces the file in one step with mode 0600, protected for
// the current user when the session has a secret store, plain JSON (with one warning per
// run) when it has none. A read accepts both forms, from a regular file of bounded size
// only. The file is the only copy of the user's session: a write never replaces a sealed
// file with plain text, never puts an empty store in place of a file that cannot be read,
// and keeps such a file beside the new one before it replaces it. Writes hold the folder's
// lock, which the clean-up of temporary files left by a killed save takes too. Safe from
// any thread but the main one (protection may wait for the secret store).

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace velk {

// The path, or "Failed to get app data dir: " and the cause.
[[nodiscard]] runtime::Result<std::filesystem::path> cookies_file_path(runtime::App const& app);

// Larger files are none of the program's making (a store holds some hundreds of cookies).
inline constexpr std::size_t saved_cookies_size_limit = 16 * 1024 * 1024;

// Removes the temporary files that saves killed while writing left beside the cookie file,
// under the folder's lock; logs how many. Failures are the lock's.
runtime::Result<> remove_stale_cookie_temporaries(std::filesystem::path const& path);

// The same, and the unreadable files that saves kept beside it: for the log-out.
runtime::Result<> remove_cookie_leftovers(std::filesystem::path const& path);

class SavedCookiesFile {
public:
    // The file's JSON text with its protection undone; none when there is no file (a link
    // that leads nowhere is a file that cannot be read). Failures: "Failed to read cookies
    // file: " and the cause.
    [[nodiscard]] runtime::Result<std::optional<std::string>> read(runtime::App const& app,
        std::filesystem::path const& path) const;
    // Writes `text`, the store's `count` cookies; false when it left a file that cannot be
    // read as it was, since the store was empty. Failures: "Failed to create directory: "
    // or "Failed to write cookies: " and the cause.
    runtime::Result<bool> write(runtime::App const& app, std::filesystem::path const& path, std::string const& text,
        std::size_t count);

private:
    std::atomic<bool> m_warned_unprotected { false };
};

} // namespace velk
