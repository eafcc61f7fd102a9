#pragma once
// The support bundle: the log folder and the diagnostics record "system_info.json" in one
// zip archive in the user's download folder, which is then shown in the file manager.

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <filesystem>
#include <string>

struct zip;

namespace velk::logs_export {

// "Logs exported successfully to: " + the archive's path, or what failed. The archive is
// built under a hidden name inside the download folder and takes its final name
// ("velk-qv-desktop-logs_<local time>.zip", numbered when taken) only when complete; on any
// failure nothing of it is left.
[[nodiscard]] runtime::Result<std::string> export_logs(runtime::App const& app);

// Adds every file below `folder` to `archive`, named by its path relative to `base` with
// "/" separators. Folders get no entry of their own; links to folders are not followed.
[[nodiscard]] runtime::Result<> add_directory_to_zip(zip* archive, std::filesystem::path const& folder,
    std::filesystem::path const& base);

// "velk-qv-desktop-logs_%Y%m%d_%H%M%S.zip" in local time.
[[nodiscard]] std::string archive_name();

} // namespace velk::logs_export
