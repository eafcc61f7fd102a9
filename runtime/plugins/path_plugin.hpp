#pragma once
// "plugin:path|…": the program's known folders and lexical path operations for the pages.
// Nothing here touches the file system beyond asking for the folders.

#include "runtime/plugin.hpp"
#include "runtime/result.hpp"
#include "runtime/system.hpp"

#include <optional>
#include <string_view>

namespace runtime {

class PathPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "path"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

// The folder a page names: "AppConfig", "AppData", "AppLog", "AppCache", "Resource",
// "Download" or "Temp".
[[nodiscard]] std::optional<KnownFolder> known_folder_named(std::string_view name);
// The same folders as scope values name them: "$APPCONFIG", "$RESOURCE", "$DOWNLOAD", ...
[[nodiscard]] std::optional<KnownFolder> known_folder_variable(std::string_view variable);

} // namespace runtime
