/*
 * Answers the commands that tab pages invoke, keeps a record of them, and opens tabs whose
 * navigations are logged. Opening a tab first makes sure the command handlers are registered, so
 * no early call of its page is lost. Calls and addresses arrive through callbacks and are stored
 * under a mutex, while the waiting functions poll those records through the session until a
 * condition holds or the time is up. Asking a page works the other way round: a script is
 * evaluated in it, and its report is recognised by a unique tag.
 */
#include "tab_pages.hpp"

#include "webview/tab_script.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace gtktest {

namespace {

// Only commands listed here are recorded. Waiting for any other command runs into the timeout,
// even if the page did call it.
constexpr char const* script_commands[] = {
    "request_reinject_scripts", "show_webview", "show_notification", "toggle_maximize", "update_tab_title",
    "close_share_dialog_on_webview_click", "emit_open_external_url", "emit_open_new_tab", "set_focused_webview",
    "init_chunked_download", "append_download_chunk", "finalize_chunked_download", "cancel_chunked_download",
    "emit_download_failed",
};

// True when every entry of part is in args with an equal value: {a: 1} matches {a: 1, b: 2}. An
// empty part matches any object, and nested values must be equal as a whole.
bool includes(runtime::Json const& args, runtime::Json const& part)
{
    if (!args.is_object())
        return false;
    // contains() has to come before the lookup, because indexing a constant JSON object with a
    // missing key is undefined.
    for (auto const& [key, value] : part.items())
        if (!args.contains(key) || args[key] != value)
            return false;
    return true;
}

} // namespace

// The handlers keep a pointer to this object, so it must outlive them; a function static is built
// once, on first use, and stays.
PageCalls& PageCalls::get()
{
    static PageCalls calls;
    return calls;
}

PageCalls::PageCalls()
{
    auto& session = Session::get();
    for (auto const* command : script_commands) {
        session.on_command(command, [this, app = session.app()](runtime::Invoke& call) {
            // A call without JSON counts as one with no arguments, which keeps value() below
            // usable.
            auto args = call.json() ? *call.json() : runtime::Json::object();
            runtime::Json reply = nullptr;
            if (call.command == "show_webview") {
                if (auto webview = app.get_webview(args.value("webviewId", "")))
                    (void)webview->show();
            } else if (call.command == "init_chunked_download") {
                // The one command here not answered with null: its caller gets this fixed string.
                reply = "download-1";
            }
            // Recorded after the web view is shown and before the page is answered. Whoever finds
            // the call in the record knows show() has been tried, and a page that has its answer
            // knows the call is recorded.
            record(PageCall { call.caller.webview_label, call.command, args });
            call.responder.resolve(reply);
        });
    }
}

void PageCalls::record(PageCall call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

// Returns copies, so the caller can look at them without the lock while new calls come in.
std::vector<PageCall> PageCalls::of(std::string const& webview, std::string const& command) const
{
    std::lock_guard lock(m_mutex);
    std::vector<PageCall> found;
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(found),
        [&](PageCall const& call) { return call.webview == webview && call.command == command; });
    return found;
}

bool PageCalls::wait_for(std::string const& webview, std::string const& command, std::size_t count,
    std::chrono::milliseconds timeout) const
{
    // The parameter hides the method of the same name, hence this->. The count covers all calls
    // since the start, so earlier ones satisfy it too.
    return Session::get().wait_until([&] { return this->count(webview, command) >= count; }, timeout);
}

bool PageCalls::wait_for_args(std::string const& webview, std::string const& command, runtime::Json const& args,
    std::chrono::milliseconds timeout) const
{
    return Session::get().wait_until([&] {
        auto calls = of(webview, command);
        return std::any_of(calls.begin(), calls.end(), [&](PageCall const& call) { return includes(call.args, args); });
    }, timeout);
}

bool Navigations::contains(std::string const& url) const
{
    std::lock_guard lock(mutex);
    return std::find(urls.begin(), urls.end(), url) != urls.end();
}

std::vector<std::string> Navigations::all() const
{
    std::lock_guard lock(mutex);
    return urls;
}

runtime::Result<runtime::Webview> open_tab(TabOptions options, std::shared_ptr<Navigations> navigations)
{
    (void)PageCalls::get();
    // A script that cannot be filled ends here, before any web view has been added.
    auto script = velk::fill_tab_script(options.id, "light");
    if (!script)
        return std::unexpected(script.error());
    runtime::ChildWebviewDef def;
    def.label = options.id;
    def.url = options.url;
    def.position = options.position;
    def.size = options.size;
    def.visible = options.visible;
    def.share_site_process = options.share_site_process;
    def.document_script = *script;
    // The callback shares ownership of the record and has its own copy of the prefixes, since both
    // are used long after this function has returned.
    def.on_navigation = [navigations, allowed = options.allowed_prefixes](std::string const& url) {
        {
            // The address is noted before the decision, so cancelled navigations are in the record
            // as well.
            std::lock_guard lock(navigations->mutex);
            navigations->urls.push_back(url);
        }
        if (allowed.empty())
            return runtime::NavigationDecision::Allow;
        bool ok = std::any_of(allowed.begin(), allowed.end(), [&](auto const& prefix) { return url.starts_with(prefix); });
        return ok ? runtime::NavigationDecision::Allow : runtime::NavigationDecision::Cancel;
    };
    return Session::get().app().add_child_webview("main", std::move(def));
}

std::optional<Report> ask_page(runtime::Webview const& webview, std::string const& kind, std::string const& script)
{
    // Gives each question its own tag, such as "title#1" and then "title#2", so a late answer to
    // an earlier question of the same kind is not taken for this one.
    static std::atomic<int> next { 1 };
    auto tagged = fmt::format("{}#{}", kind, next++);
    // The doubled braces are fmt's way of writing single ones; the inserted script is not parsed,
    // so its braces stay as they are. The async wrapper lets it use await, and an exception is
    // reported under the same tag, so the caller sees the error and need not wait for the timeout.
    auto wrapped = fmt::format(R"JS((async () => {{
        const report = (fields) => window.__VELK__.invoke('report', Object.assign({{ kind: '{}' }}, fields || {{}}));
        try {{ {} }} catch (error) {{ report({{ error: String(error) }}); }}
    }})();)JS",
        tagged, script);
    if (!webview.eval(wrapped))
        return std::nullopt;
    return Session::get().wait_report([&](Report const& r) {
        return r.webview == webview.label() && r.payload.is_object() && r.payload.value("kind", "") == tagged;
    });
}

} // namespace gtktest
