#pragma once
// "plugin:webview|…": the page's view of the program's web views, and placing, sizing,
// zooming, showing, hiding and closing one of them. Positions and sizes are physical
// pixels. `label` names a web view; without it the command acts on the caller's own.

#include "runtime/plugin.hpp"

namespace runtime {

class WebviewPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "webview"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

} // namespace runtime
