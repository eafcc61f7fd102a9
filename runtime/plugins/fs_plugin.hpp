#pragma once
// "plugin:fs|…": text files for the pages (the settings folder and the translations of
// the resource folder), held to FsScope.

#include "runtime/plugin.hpp"

namespace runtime {

class FsPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "fs"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

} // namespace runtime
