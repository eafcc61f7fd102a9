/*
 * Gives programs copyable handles to a running application, its windows and its web views. An App
 * shares ownership of the core, while a Window or Webview is an App plus labels, so it can outlast
 * what it names. Calls on windows and web views pass a lambda to the core's `sync`, which runs it
 * on the main thread and hands back its result; `on_window` and `on_webview` look the label up
 * again there before they touch the backend. Events from other threads are posted instead. Script
 * results and cookies arrive through a callback, which `await_backend_answer` turns into a wait
 * with a time limit.
 */
#include "runtime/app.hpp"

#include "core/app_core.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace runtime {

App::App(std::shared_ptr<AppCore> core)
    : m_core(std::move(core))
{
}

std::optional<Window> App::get_window(std::string const& label) const
{
    auto found = m_core->sync<bool>([&]() -> Result<bool> { return m_core->has_window(label); });
    // Two different failures end up as nullopt: the sync step itself failed, or it ran and the
    // core has no such window.
    if (!found || !*found)
        return std::nullopt;
    return Window(*this, label);
}

std::optional<Webview> App::get_webview(std::string const& label) const
{
    auto record = m_core->sync<AppCore::WebviewRecord>([&]() -> Result<AppCore::WebviewRecord> {
        auto found = m_core->webview_record(label);
        if (!found)
            return fail("not found");
        // The record is copied out of the step, so the calling thread holds nothing that the main
        // thread may later change or remove.
        return *found;
    });
    if (!record)
        return std::nullopt;
    // The handle keeps the window label as it was at this lookup. It does not follow a later move
    // to another window.
    return Webview(*this, label, record->window_label);
}

std::vector<Window> App::windows() const
{
    // A failed step gives an empty list, which the caller cannot tell from an application without
    // windows.
    auto labels = m_core->sync<std::vector<std::string>>([&]() -> Result<std::vector<std::string>> { return m_core->window_labels(); });
    std::vector<Window> out;
    if (labels)
        for (auto const& label : *labels)
            out.emplace_back(*this, label);
    return out;
}

std::vector<Webview> App::webviews() const
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    auto pairs = m_core->sync<Pairs>([&]() -> Result<Pairs> {
        Pairs out;
        // Labels and records are read in the same step, so no other main-thread work can remove a
        // web view in between. The unchecked dereference relies on that: each label the core lists
        // must still have its record.
        for (auto const& label : m_core->webview_labels())
            out.emplace_back(label, m_core->webview_record(label)->window_label);
        return out;
    });
    std::vector<Webview> out;
    if (pairs)
        for (auto const& [label, window] : *pairs)
            out.emplace_back(*this, label, window);
    return out;
}

EngineInfo App::engine() const
{
    // Asked on the calling thread without a sync step, as `now()` is, so a backend has to be able
    // to answer both from whichever thread calls.
    return m_core->backend().engine();
}

Result<std::uint64_t> App::foreground_window() const
{
    return m_core->sync<std::uint64_t>([&]() -> Result<std::uint64_t> { return m_core->backend().foreground_window(); });
}

Result<Window> App::create_window(WindowDef def) const
{
    // Copied first because the lambda moves `def` away, and the returned handle still needs the
    // label.
    auto label = def.label;
    TRY_VOID(m_core->sync<void>([&]() -> Result<> { return m_core->create_window(std::move(def)); }));
    return Window(*this, label);
}

Result<Webview> App::add_child_webview(std::string const& window_label, ChildWebviewDef def) const
{
    auto label = def.label;
    TRY_VOID(m_core->sync<void>([&]() -> Result<> { return m_core->add_child_webview(window_label, std::move(def)); }));
    return Webview(*this, label, window_label);
}

Result<Webview> App::move_child_webview(std::string const& label, std::string const& window_label,
    ChildWebviewMove move) const
{
    // The web view goes by `move.label` afterwards, so the copy is taken before `move` is moved
    // from. Callers should go on with the returned handle: an older one still carries the previous
    // label and window label.
    auto new_label = move.label;
    TRY_VOID(m_core->sync<void>(
        [&]() -> Result<> { return m_core->move_child_webview(label, window_label, std::move(move)); }));
    return Webview(*this, new_label, window_label);
}

Result<> App::emit(std::string const& event, Json payload) const
{
    // On the main thread the event is emitted before this returns. From another thread success
    // only means that it was queued.
    if (m_core->on_main_thread()) {
        m_core->emit(event, payload);
        return {};
    }
    // A weak hold, so that a queued event does not keep the core alive. If the core is gone when
    // the work runs, the event is dropped without an error, since the caller already has its
    // result.
    std::weak_ptr<AppCore> weak = m_core;
    if (!m_core->post([weak, event, payload = std::move(payload)] {
            if (auto core = weak.lock())
                core->emit(event, payload);
        }))
        return fail("the application is no longer running");
    return {};
}

Result<> App::emit_to(std::string const& target, std::string const& event, Json payload) const
{
    // Same two paths as `emit`: at once on the main thread, queued with a weak hold on the core
    // from elsewhere.
    if (m_core->on_main_thread()) {
        m_core->emit_to(target, event, payload);
        return {};
    }
    std::weak_ptr<AppCore> weak = m_core;
    if (!m_core->post([weak, target, event, payload = std::move(payload)] {
            if (auto core = weak.lock())
                core->emit_to(target, event, payload);
        }))
        return fail("the application is no longer running");
    return {};
}

void App::exit(int code) const { m_core->exit(code); }
bool App::post(std::function<void()> work) const { return m_core->post(std::move(work)); }

Result<> App::run_on_main(std::function<void()> work) const
{
    // Waits for `work` to finish, unlike `post`, which is why capturing it by reference is enough.
    // `work` returns nothing, so an error here comes from the sync step and not from the work.
    return m_core->sync<void>([&]() -> Result<> {
        work();
        return {};
    });
}

bool App::on_main_thread() const { return m_core->on_main_thread(); }
void App::spawn(std::function<void()> work) const { m_core->spawn(std::move(work)); }
TimerId App::set_timer(std::chrono::milliseconds delay, std::function<void()> work) const
{
    return m_core->set_timer(delay, std::move(work));
}
void App::cancel_timer(TimerId id) const { m_core->cancel_timer(id); }
std::chrono::steady_clock::time_point App::now() const { return m_core->backend().now(); }
Result<> App::start_worker(std::function<void(std::stop_token)> work) const
{
    return m_core->start_worker(std::move(work));
}
SystemServices& App::system() const { return m_core->system(); }
Context const& App::context() const { return m_core->context(); }
bool App::manage_any(std::type_index type, std::any value) const { return m_core->manage(type, std::move(value)); }
std::any App::state_any(std::type_index type) const { return m_core->state(type); }

// Window.

namespace {

// Runs a backend operation on a window that must still be registered.
template<typename R, typename F>
Result<R> on_window(App const& app, std::string const& label, F&& operation)
{
    auto& core = *app.core();
    // Check and operation share one main-thread step, so other work on that thread cannot
    // unregister the window between them. An unknown label "a" gives "window not found: a" and the
    // backend is never asked.
    return core.sync<R>([&]() -> Result<R> {
        if (!core.has_window(label))
            return fail("window not found: " + label);
        return operation(core.backend());
    });
}

// The same for web views: the core must hold a record for the label when the step runs, whatever
// was true when the handle was made.
template<typename R, typename F>
Result<R> on_webview(App const& app, std::string const& label, F&& operation)
{
    auto& core = *app.core();
    return core.sync<R>([&]() -> Result<R> {
        if (!core.webview_record(label))
            return fail("webview not found: " + label);
        return operation(core.backend());
    });
}

} // namespace

Window::Window(App app, std::string label)
    : m_app(std::move(app))
    , m_label(std::move(label))
{
}

// Defines a method without arguments that forwards the label, for example `show` calls
// `b.show_window(m_label)`. Going through `on_window` gives each of them the registration check
// and the main thread.
#define WINDOW_REQUEST(method, backend_call)                                                           \
    Result<> Window::method() const                                                                    \
    {                                                                                                  \
        return on_window<void>(m_app, m_label, [&](Backend& b) { return b.backend_call(m_label); });   \
    }

WINDOW_REQUEST(show, show_window)
WINDOW_REQUEST(hide, hide_window)
WINDOW_REQUEST(set_focus, focus_window)
WINDOW_REQUEST(maximize, maximize_window)
WINDOW_REQUEST(unmaximize, unmaximize_window)
WINDOW_REQUEST(minimize, minimize_window)
WINDOW_REQUEST(unminimize, unminimize_window)
WINDOW_REQUEST(start_dragging, start_dragging)
#undef WINDOW_REQUEST

Result<> Window::close() const
{
    auto& core = *m_app.core();
    // Closing and destroying go to the core instead of straight to the backend, so the core, not
    // `on_window`, decides what an unknown label gives.
    return core.sync<void>([&]() -> Result<> { return core.close_window(m_label); });
}

Result<> Window::destroy() const
{
    auto& core = *m_app.core();
    return core.sync<void>([&]() -> Result<> { return core.destroy_window(m_label); });
}

Result<> Window::set_title(std::string const& title) const
{
    return on_window<void>(m_app, m_label, [&](Backend& b) { return b.set_window_title(m_label, title); });
}

Result<> Window::set_size(double width, double height) const
{
    return on_window<void>(m_app, m_label, [&](Backend& b) { return b.set_window_size(m_label, width, height); });
}

// As WINDOW_REQUEST, but with a value to bring back. A window that is gone gives an error, so for
// the bool queries "not found" stays distinct from false.
#define WINDOW_QUERY(type, method, backend_call)                                                      \
    Result<type> Window::method() const                                                               \
    {                                                                                                 \
        return on_window<type>(m_app, m_label, [&](Backend& b) { return b.backend_call(m_label); });  \
    }

WINDOW_QUERY(bool, is_maximized, is_maximized)
WINDOW_QUERY(bool, is_minimized, is_minimized)
WINDOW_QUERY(bool, is_visible, is_visible)
WINDOW_QUERY(bool, is_focused, is_focused)
WINDOW_QUERY(PhysicalSize, inner_size, inner_size)
WINDOW_QUERY(PhysicalPosition, inner_position, inner_position)
WINDOW_QUERY(double, scale_factor, scale_factor)
WINDOW_QUERY(std::uint64_t, native_handle, native_handle)
#undef WINDOW_QUERY

std::vector<std::string> Window::webview_labels() const
{
    auto& core = *m_app.core();
    auto labels = core.sync<std::vector<std::string>>([&]() -> Result<std::vector<std::string>> { return core.webviews_of(m_label); });
    // Empty both for a window without web views and for a failed step.
    return labels ? *labels : std::vector<std::string> {};
}

// Webview.

Webview::Webview(App app, std::string label, std::string window_label)
    : m_app(std::move(app))
    , m_label(std::move(label))
    , m_window_label(std::move(window_label))
{
}

Result<> Webview::close() const
{
    auto& core = *m_app.core();
    // Handled by the core, like the closing of a window, with no lookup of the label here.
    return core.sync<void>([&]() -> Result<> { return core.close_webview(m_label); });
}

// The web view counterpart of WINDOW_REQUEST, going through `on_webview`.
#define WEBVIEW_REQUEST(method, backend_call)                                                          \
    Result<> Webview::method() const                                                                   \
    {                                                                                                  \
        return on_webview<void>(m_app, m_label, [&](Backend& b) { return b.backend_call(m_label); });  \
    }

WEBVIEW_REQUEST(show, show_webview)
WEBVIEW_REQUEST(hide, hide_webview)
WEBVIEW_REQUEST(go_back, go_back)
WEBVIEW_REQUEST(go_forward, go_forward)
WEBVIEW_REQUEST(reload, reload)
#undef WEBVIEW_REQUEST

Result<> Webview::navigate(std::string const& url) const
{
    return on_webview<void>(m_app, m_label, [&](Backend& b) { return b.navigate(m_label, url); });
}

Result<> Webview::eval(std::string const& script) const
{
    return on_webview<void>(m_app, m_label, [&](Backend& b) { return b.evaluate_script(m_label, script); });
}

Result<> Webview::deliver(std::string const& message) const
{
    return on_webview<void>(m_app, m_label, [&](Backend& b) { return b.deliver_to_page(m_label, message); });
}

Result<std::string> Webview::url() const
{
    return on_webview<std::string>(m_app, m_label, [&](Backend& b) { return b.url(m_label); });
}

Result<> Webview::set_position(PhysicalPosition position) const
{
    return on_webview<void>(m_app, m_label, [&](Backend& b) { return b.set_webview_position(m_label, position); });
}

Result<> Webview::set_size(PhysicalSize size) const
{
    auto& core = *m_app.core();
    return on_webview<void>(m_app, m_label, [&](Backend& b) {
        // The requested size passes through the core's `child_size` for the window named in this
        // handle, inside the same main-thread step. `size()` returns the backend's figure as it
        // is, so it need not equal what was asked for. Positions are passed on unchanged.
        return b.set_webview_size(m_label, core.child_size(m_window_label, size));
    });
}

Result<PhysicalPosition> Webview::position() const
{
    return on_webview<PhysicalPosition>(m_app, m_label, [&](Backend& b) { return b.webview_position(m_label); });
}

Result<PhysicalSize> Webview::size() const
{
    return on_webview<PhysicalSize>(m_app, m_label, [&](Backend& b) { return b.webview_size(m_label); });
}

Result<bool> Webview::is_visible() const
{
    return on_webview<bool>(m_app, m_label, [&](Backend& b) { return b.webview_visible(m_label); });
}

Result<> Webview::set_zoom(double factor) const
{
    return on_webview<void>(m_app, m_label, [&](Backend& b) { return b.set_zoom(m_label, factor); });
}

Result<double> Webview::zoom() const
{
    return on_webview<double>(m_app, m_label, [&](Backend& b) { return b.zoom(m_label); });
}

Result<> Webview::set_document_script(std::string const& script) const
{
    return on_webview<void>(m_app, m_label, [&](Backend& b) { return b.set_document_script(m_label, script); });
}

namespace {

// How long a worker waits for the engine's answer: a page stuck in a script, or an engine
// process that hangs, must not hold the worker (and the command it serves) for good.
constexpr std::chrono::seconds script_answer_limit { 10 };
// Shared by reading, setting and deleting cookies. The number also appears in the error: "the web
// engine did not answer the cookie access within 30 s".
constexpr std::chrono::seconds cookie_answer_limit { 30 };

// One answer of the engine, given once: by the engine, or by the time limit before it. The
// engine's callbacks and the timer both run on the main thread, so the timer's id needs no lock.
template<typename R>
struct PendingAnswer {
    std::promise<Result<R>> promise;
    std::once_flag given;
    TimerId limit { 0 };

    void give(Result<R> result)
    {
        // Setting a promise twice throws, so the later of the two answers has to be dropped here.
        // An engine that answers after the limit therefore changes nothing.
        std::call_once(given, [&] { promise.set_value(std::move(result)); });
    }
};

// Script evaluations and cookie operations answer through a callback on the main thread.
// From a worker we wait for it, up to `limit`; on the main thread we can only take an answer
// that comes at once, since waiting there would stop the loop that delivers it.
template<typename R, typename Start>
Result<R> await_backend_answer(App const& app, std::string const& label, std::string const& what,
    std::chrono::seconds limit, Start start)
{
    auto& core = *app.core();
    // Shared between this call, the timer and the engine's callback, because the callback can come
    // after this call has returned. The pointer also keeps the callback copyable, as std::function
    // requires; a promise by itself can only be moved.
    auto pending = std::make_shared<PendingAnswer<R>>();
    auto future = pending->promise.get_future();
    auto begun = core.sync<void>([&]() -> Result<> {
        if (!core.webview_record(label))
            return fail("webview not found: " + label);
        // The timer is set before the request starts, since a backend may answer inside `start`,
        // and the callback then needs the id in `limit` to cancel it.
        pending->limit = app.set_timer(limit, [pending, what, limit] {
            pending->give(fail(fmt::format("the web engine did not answer the {} within {} s", what, limit.count())));
        });
        // A weak hold: the engine may keep the callback as long as the web view lives.
        start(core.backend(), [pending, weak_core = std::weak_ptr<AppCore>(app.core())](Result<R> result) {
            if (auto core = weak_core.lock())
                core->cancel_timer(pending->limit);
            pending->give(std::move(result));
        });
        return {};
    });
    // Either the step could not run or the web view has no record. In the second case neither a
    // timer nor a request was started.
    if (!begun)
        return std::unexpected(begun.error());
    // A wait of zero only tests whether the answer is already there. If it is not, the main thread
    // gives up, but the request has already been handed to the backend: a script may still run, or
    // a cookie still change, although the caller gets an error.
    if (core.on_main_thread() && future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        app.cancel_timer(pending->limit);
        return fail(what + " from the main thread cannot wait for the web engine");
    }
    try {
        // A worker blocks here until the engine or the timer gives the answer.
        return future.get();
    } catch (std::future_error const&) {
        return fail("the web engine did not answer the " + what);
    }
}

} // namespace

Result<Json> Webview::eval_for_result(std::string const& script) const
{
    // Capturing `script` by reference is enough because `start` is called inside the sync step,
    // while this call is still waiting. Only `done` may be kept for later.
    return await_backend_answer<Json>(m_app, m_label, "script evaluation", script_answer_limit,
        [&](Backend& b, auto done) { b.evaluate_script_for_result(m_label, script, done); });
}

Result<std::vector<Cookie>> Webview::cookies() const
{
    return await_backend_answer<std::vector<Cookie>>(m_app, m_label, "cookie access", cookie_answer_limit, [&](Backend& b, auto done) { b.cookies(m_label, done); });
}

Result<> Webview::set_cookie(Cookie const& cookie) const
{
    // For a cookie change the answer carries no value, only success or an error. After a timeout
    // the outcome is unknown: the time limit does not withdraw the request.
    return await_backend_answer<void>(m_app, m_label, "cookie access", cookie_answer_limit, [&](Backend& b, auto done) { b.set_cookie(m_label, cookie, done); });
}

Result<> Webview::delete_cookie(Cookie const& cookie) const
{
    return await_backend_answer<void>(m_app, m_label, "cookie access", cookie_answer_limit, [&](Backend& b, auto done) { b.delete_cookie(m_label, cookie, done); });
}

} // namespace runtime
