#pragma once
// Window pre-creation: once "main" exists, the settings and updater windows are built
// hidden, so that their pages have loaded before the user first asks for them. When setup
// finds "main" (as it does when the framework built it first) the windows are built right
// after setup; otherwise when "main" is created, giving up with a warning after 20 seconds.
// Main thread only.

#include "window_manager/window_manager.hpp"

#include "runtime/app.hpp"
#include "runtime/types.hpp"

#include <memory>

namespace velk {

class WindowPrecreation : public std::enable_shared_from_this<WindowPrecreation> {
public:
    // From setup, with the registered window manager.
    void start(std::shared_ptr<WindowManager> window_manager);
    // From the window-event hook.
    void on_window_event(runtime::Window const& window, runtime::WindowEvent const& event);

private:
    void precreate();
    void give_up();

    std::shared_ptr<WindowManager> m_window_manager;
    bool m_waiting { false };
    runtime::TimerId m_deadline { 0 };
};

} // namespace velk
