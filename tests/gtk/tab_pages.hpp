#pragma once
// Tab web views for the real-window tests: a child web view that carries the filled tab
// script as its document script, and a record of the commands its pages invoke. The
// commands answer null; "show_webview" also shows the web view, as the program's does.

#include "gtk_session.hpp"

#include "runtime/app.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gtktest {

struct PageCall {
    std::string webview;
    std::string command;
    runtime::Json args;
};

// Every call of the tab script's commands, from any web view, in order. Safe from any thread.
class PageCalls {
public:
    static PageCalls& get();

    [[nodiscard]] std::vector<PageCall> of(std::string const& webview, std::string const& command) const;
    [[nodiscard]] std::size_t count(std::string const& webview, std::string const& command) const
    {
        return of(webview, command).size();
    }
    // Waits until `webview` has made `count` calls of `command`.
    bool wait_for(std::string const& webview, std::string const& command, std::size_t count = 1,
        std::chrono::milliseconds timeout = 20s) const;
    // Waits until `webview` has called `command` with `args` among its arguments.
    bool wait_for_args(std::string const& webview, std::string const& command, runtime::Json const& args,
        std::chrono::milliseconds timeout = 20s) const;

private:
    PageCalls();
    void record(PageCall call);

    mutable std::mutex m_mutex;
    std::vector<PageCall> m_calls;
};

// Top-level navigations a tab web view's callback was asked about, in order.
struct Navigations {
    mutable std::mutex mutex;
    std::vector<std::string> urls;

    [[nodiscard]] bool contains(std::string const& url) const;
    [[nodiscard]] std::vector<std::string> all() const;
};

struct TabOptions {
    std::string id;
    std::string url;
    runtime::LogicalPosition position { 0, 0 };
    runtime::PhysicalSize size { 800, 600 };
    bool visible { false };
    // As the program's tabs: in the web process of another such tab on its page's site.
    bool share_site_process { false };
    // Addresses the callback cancels: those that begin with none of these prefixes.
    std::vector<std::string> allowed_prefixes;
};

// Adds the tab web view to "main"; its navigations are recorded in `navigations`.
runtime::Result<runtime::Webview> open_tab(TabOptions options, std::shared_ptr<Navigations> navigations);

// Waits for the report {kind: `kind`} that `script` makes its page send, with `script`
// evaluated in `webview` after the bridge's report function is bound to `report`.
std::optional<Report> ask_page(runtime::Webview const& webview, std::string const& kind, std::string const& script);

} // namespace gtktest
