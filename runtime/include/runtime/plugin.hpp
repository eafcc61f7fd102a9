#pragma once
// A plugin answers the commands "plugin:NAME|cmd" of its name and may put a script of its
// own into the program's pages. Plugins are created before the application and initialised, in the
// order they were added, when it is built.

#include "runtime/invoke.hpp"
#include "runtime/result.hpp"

#include <string>
#include <string_view>

namespace runtime {

class App;

class Plugin {
public:
    virtual ~Plugin() = default;

    [[nodiscard]] virtual std::string_view name() const = 0;
    // Called once, on the main thread, before the loop starts and before the backend is
    // initialised (no display, no web engine yet).
    virtual Result<> initialize(App const&) { return {}; }
    // A script put into every window's main web view (the program's own pages) at document
    // start, after the bridge; child web views (hosted pages) get the bridge alone. Empty:
    // none.
    [[nodiscard]] virtual std::string page_script() const { return {}; }
    // Called when the event loop has started, before the setup hook.
    virtual void on_started(App const&) { }
    // Answers `call` for `command` (the text after "|"). Returns false when the plugin has
    // no such command; the framework then rejects the call with "Command CMD not found".
    virtual bool handle(App const& app, std::string_view command, Invoke& call) = 0;
};

} // namespace runtime
