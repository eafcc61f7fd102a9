#pragma once
// "plugin:fs|…": text files for the pages (the settings folder and the translations of
// the resource folder), held to the scopes that the access list gives each call (FsScope).
// Main thread only, as every plugin command.

#include "plugins/fs_scope.hpp"

#include "runtime/plugin.hpp"

#include <map>
#include <string>

namespace runtime {

class FsPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "fs"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;

private:
    // The call's scope, each value converted once and then reused.
    [[nodiscard]] Result<FsScope> scope_of(App const& app, Invoke const& call);
    [[nodiscard]] Result<std::vector<FsPattern>> converted(App const& app, std::vector<Json> const& values);

    std::map<std::string, FsPattern> m_converted; // by the value's JSON text
};

} // namespace runtime
