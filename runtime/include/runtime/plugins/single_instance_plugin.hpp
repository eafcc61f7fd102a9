#pragma once
// "single-instance": claims the program's single-instance slot when the application is
// built, before the backend opens the display. Later starts hand their arguments to the
// handler (on a background thread) and end; a start that finds the slot taken hands over
// and exits with code 0 right away, and one whose arguments the running instance does not
// take fails to build, so that it never runs as a second instance.

#include "runtime/app.hpp"
#include "runtime/plugin.hpp"
#include "runtime/system.hpp"

#include <functional>
#include <string>
#include <vector>

namespace runtime {

class SingleInstancePlugin final : public Plugin {
public:
    using AppHandler = std::function<void(App const&, std::vector<std::string> argv, std::string cwd)>;

    explicit SingleInstancePlugin(SecondInstanceHandler handler);
    // The same, with the running application handed to the handler.
    explicit SingleInstancePlugin(AppHandler handler);

    [[nodiscard]] std::string_view name() const override { return "single-instance"; }
    Result<> initialize(App const& app) override;
    bool handle(App const&, std::string_view, Invoke&) override { return false; }

private:
    AppHandler m_handler;
};

} // namespace runtime
