#pragma once
// Where the file-system plugin may act: the scope values that the access list gives a call
// ({"path": "$APPCONFIG/*"}), with their folders resolved. "$APPCONFIG", "$RESOURCE" and
// the other folder names stand for the program's known folders; after the folder, "*"
// matches within one name, "**" any number of names and "?" one character of a name, so
// "$APPCONFIG/*" is the folder's direct entries and "$RESOURCE/**" everything below it.
//
// Threat: a page naming a path outside those folders, directly, through "..", or through a
// symbolic link. The scope judges the path as the file system resolves it (fs_resolve.hpp).

#include "plugins/fs_resolve.hpp"

#include "runtime/json.hpp"
#include "runtime/patterns.hpp"
#include "runtime/result.hpp"
#include "runtime/system.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

enum class FsAccess {
    Read,      // read_text_file, exists: a final link is followed
    Write,     // write_text_file: never through a link
    CreateDir, // mkdir
};

using FolderLookup = std::function<Result<std::filesystem::path>(KnownFolder)>;

// One scope value, converted.
class FsPattern {
public:
    // Fails with the reason when `value` is not {"path": TEXT} with an absolute path or a
    // known folder name at its start.
    [[nodiscard]] static Result<FsPattern> from_value(Json const& value, FolderLookup const& folder_of);

    // `path` is a resolved path (ResolvedPath::path).
    [[nodiscard]] bool matches(std::filesystem::path const& path) const;

private:
    // One name of the path: the folder's names are literal, the rest are globs, and "**"
    // (no glob) stands for any number of names.
    struct Part {
        std::string literal;
        std::optional<LabelGlob> glob;
        bool any_names { false };
    };
    std::vector<Part> m_parts;
};

class FsScope {
public:
    FsScope(std::vector<FsPattern> allow, std::vector<FsPattern> deny);

    // The resolved path when one allow value accepts it and no deny value does, else
    // "forbidden path: " + path.
    [[nodiscard]] Result<ResolvedPath> check(std::string const& path, FsAccess access) const;

private:
    std::vector<FsPattern> m_allow;
    std::vector<FsPattern> m_deny;
};

} // namespace runtime
