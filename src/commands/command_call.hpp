#pragma once
// One call as a handler sees it: the application, the caller and the inputs read from the
// payload. Each reader fails with the text the page receives: argument failures wrapped as
// "invalid args `KEY` for command `NAME`: ...", a missing managed state with the
// registration hint. Handlers read their inputs in parameter order and return at the
// first failure, so only the first faulty input is reported.
//
// The id arguments tabId, webviewId and windowId are checked against the caller as they are
// read (caller_policy.hpp); a page that names another's tab or window gets the refusal
// text. Usable on the thread that delivered the call or on a task thread.

#include "commands/caller_policy.hpp"
#include "commands/navigation_action.hpp"
#include "config/app_config.hpp"
#include "runtime/app.hpp"
#include "runtime/invoke.hpp"
#include "runtime/result.hpp"
#include "window_manager/tab_config.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// The kinds of input, for commands whose inputs are listed as data.
enum class ArgKind {
    String,
    Boolean,
    Number,
    U32,
    U64,
    OptionalString,
    OptionalU64,
    Value,
    OptionalValue,
    Strings,
    Bytes,
    TabConfigRecord,
    AppConfigRecord,
    NavigationActionRecord,
    WindowManagerState,
    ConfigStateState,
};

struct ArgSpec {
    std::string_view key; // the payload key, or the parameter name of a managed state
    ArgKind kind;
};

class CommandCall {
public:
    CommandCall(runtime::App const& app, runtime::Invoke const& invoke);

    [[nodiscard]] runtime::App const& app() const { return m_app; }
    [[nodiscard]] std::string const& command() const { return m_invoke.command; }
    [[nodiscard]] runtime::Caller const& caller() const { return m_invoke.caller; }
    // The window that holds the calling web view.
    [[nodiscard]] runtime::Window calling_window() const;

    [[nodiscard]] runtime::Result<std::string> string(std::string_view key) const;
    [[nodiscard]] runtime::Result<bool> boolean(std::string_view key) const;
    [[nodiscard]] runtime::Result<double> number(std::string_view key) const;
    [[nodiscard]] runtime::Result<std::uint32_t> u32(std::string_view key) const;
    [[nodiscard]] runtime::Result<std::uint64_t> u64(std::string_view key) const;
    [[nodiscard]] runtime::Result<std::optional<std::string>> optional_string(std::string_view key) const;
    [[nodiscard]] runtime::Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
    // Any value, null included.
    [[nodiscard]] runtime::Result<runtime::Json> value(std::string_view key) const;
    // Any value but null; null and absent give none.
    [[nodiscard]] runtime::Result<std::optional<runtime::Json>> optional_value(std::string_view key) const;
    [[nodiscard]] runtime::Result<std::vector<std::string>> strings(std::string_view key) const;
    [[nodiscard]] runtime::Result<runtime::Bytes> bytes(std::string_view key) const;
    [[nodiscard]] runtime::Result<TabConfig> tab_config(std::string_view key) const;
    [[nodiscard]] runtime::Result<AppConfig> app_config(std::string_view key) const;
    [[nodiscard]] runtime::Result<NavigationAction> navigation_action(std::string_view key) const;

    // The managed state of type T, named `parameter` in the failure text.
    template<typename T>
    [[nodiscard]] runtime::Result<std::shared_ptr<T>> state(std::string_view parameter) const
    {
        auto found = m_app.state<T>();
        if (!found)
            return runtime::fail(state_missing(parameter));
        return found;
    }

    // Reads each input of `specs` in order and drops it; the first failure is returned.
    [[nodiscard]] runtime::Result<> read_all(std::span<ArgSpec const> specs) const;

private:
    // The value under `key`: null when the payload holds none (or is no object); a failure
    // for a byte body.
    [[nodiscard]] runtime::Result<runtime::Json const*> lookup(std::string_view key) const;
    [[nodiscard]] runtime::Result<runtime::Json const*> lookup_required(std::string_view key) const;
    // Wraps a reader text of argument `key`.
    template<typename T>
    [[nodiscard]] runtime::Result<T> wrapped(std::string_view key, runtime::Result<T> result) const
    {
        if (!result)
            return runtime::fail(wrap(key, result.error()));
        return result;
    }
    [[nodiscard]] std::string wrap(std::string_view key, std::string const& text) const;
    [[nodiscard]] std::string state_missing(std::string_view parameter) const;

    runtime::App const& m_app;
    runtime::Invoke const& m_invoke;
};

} // namespace velk
