#pragma once
// Where the file-system plugin may act. Pages may read in the configuration folder (the
// folder itself and its direct entries) and anywhere below the resource folder, write
// files directly inside the configuration folder, and create only the configuration
// folder itself.
//
// Threat: a page naming a path outside those folders, directly, through "..", or through a
// symbolic link. Paths are made absolute and resolved through existing links before they
// are compared, and a remaining (dangling) link is never written through.

#include "runtime/result.hpp"

#include <filesystem>
#include <string>

namespace runtime {

enum class FsAccess {
    Read,      // read_text_file, exists
    Write,     // write_text_file
    CreateDir, // mkdir
};

class FsScope {
public:
    FsScope(std::filesystem::path app_config, std::filesystem::path resource);

    // The resolved path when `path` is within the scope of `access`, else
    // "forbidden path: " + path.
    [[nodiscard]] Result<std::filesystem::path> check(std::string const& path, FsAccess access) const;

private:
    std::filesystem::path m_app_config;
    std::filesystem::path m_resource;
};

} // namespace runtime
