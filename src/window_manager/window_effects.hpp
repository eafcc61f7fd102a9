#pragma once
// What a change of the window model asks of the application once the model's lock is
// released: events to emit, window titles to set, windows and web views to close or move. The
// model only describes them, so it never calls into the application while it holds its
// lock; WindowManager carries them out in order. Plain values.

#include "runtime/json.hpp"
#include "shared/native_event.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velk {

// What a failed emission does to the operation that sent it.
enum class OnFailure {
    EndWithError, // the operation's reply becomes `failure_text` + cause; later effects are dropped
    LogError,     // logged at error level as `failure_text` + cause, and the operation goes on
    Ignore,
};

struct Emit {
    std::string event;
    runtime::Json payload;
    // Sent only when this window exists (any window, also one that holds child web views).
    std::optional<std::string> only_if_window;
    OnFailure on_failure { OnFailure::Ignore };
    std::string failure_text;
    char const* log_target { "app_lib::tabs" };
};

// "VELK QV - <title>" on the window when it exists, or the product name alone for a window
// left without a tab (no `tab_title`); a refusal is logged at error level as
// "Failed to update window title for LABEL: cause" unless `log_refusal` is off.
struct SetTitle {
    std::string window;
    std::optional<std::string> tab_title;
    char const* log_target { "app_lib::tabs" };
    bool log_refusal { true };
};

// Runs close_window for the label; its failure becomes the operation's reply.
struct CloseWindow {
    std::string label;
};

// Closes the web view when it exists; a failure is ignored.
struct CloseWebview {
    std::string label;
};

// A tab's web view goes with its tab into `window`, page and all, under the tab's id there
// (`new_label`), when it exists. When it cannot go, the window's page makes a new one, and
// the one left behind is closed with `close_if_left`, else it ends with its window.
struct KeepWebview {
    std::string label;
    std::string window;
    std::string new_label;
    bool close_if_left { true };
};

using Effect = std::variant<Emit, SetTitle, CloseWindow, CloseWebview, KeepWebview>;
using Effects = std::vector<Effect>;

// Emissions as the tab operations send them.
[[nodiscard]] Emit emit_or_fail(std::string event, runtime::Json payload, std::string window, std::string failure_text);
[[nodiscard]] Emit emit_or_log(std::string event, runtime::Json payload, std::string window, std::string failure_text);
[[nodiscard]] Emit emit_quietly(std::string event, runtime::Json payload, std::string window);

// The same for a declared event, its payload written from its record.
template<typename Payload>
[[nodiscard]] Emit emit_or_fail(events::Event<Payload> const& event, Payload const& payload, std::string window,
    std::string failure_text)
{
    return emit_or_fail(std::string(event.name), events::payload_of(event, payload), std::move(window), std::move(failure_text));
}
template<typename Payload>
[[nodiscard]] Emit emit_or_log(events::Event<Payload> const& event, Payload const& payload, std::string window,
    std::string failure_text)
{
    return emit_or_log(std::string(event.name), events::payload_of(event, payload), std::move(window), std::move(failure_text));
}
template<typename Payload>
[[nodiscard]] Emit emit_quietly(events::Event<Payload> const& event, Payload const& payload, std::string window)
{
    return emit_quietly(std::string(event.name), events::payload_of(event, payload), std::move(window));
}

} // namespace velk
