#pragma once
// One call as a handler sees it: the application, the caller and the inputs the command
// table lists, read from the payload in parameter order before the handler runs. Reading
// fails with the text the page receives: argument failures wrapped as "invalid args `KEY`
// for command `NAME`: ...", a missing managed state with the registration hint, and an
// input that names another page's tab, web view or window with the refusal text. Only the
// first failure in parameter order is reported.
//
// Handlers then take each input once, by key, with its kind's accessor; an input the table
// does not list, or one taken twice, is a programming error and fails. Usable on the thread
// that delivered the call or on a task thread.

#include "commands/arg_reader.hpp"
#include "commands/command_spec.hpp"
#include "commands/navigation_action.hpp"
#include "config/app_config.hpp"
#include "runtime/app.hpp"
#include "runtime/invoke.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/result.hpp"
#include "runtime/types.hpp"
#include "window_manager/tab_config.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {

class ConfigState;
class WindowManager;

class CommandCall {
public:
    CommandCall(runtime::App const& app, runtime::Invoke const& invoke, CommandSpec const& spec);

    [[nodiscard]] runtime::App const& app() const { return m_app; }
    [[nodiscard]] std::string const& command() const { return m_invoke.command; }
    [[nodiscard]] runtime::Caller const& caller() const { return m_invoke.caller; }
    // The window that holds the calling web view.
    [[nodiscard]] runtime::Window calling_window() const;

    // Reads every input of the command's table entry, in order; the first failure is the
    // call's answer.
    [[nodiscard]] runtime::Result<> read_inputs() const;

    [[nodiscard]] runtime::Result<std::string> string(std::string_view key) const { return take<std::string>(key); }
    [[nodiscard]] runtime::Result<bool> boolean(std::string_view key) const { return take<bool>(key); }
    [[nodiscard]] runtime::Result<double> number(std::string_view key) const { return take<double>(key); }
    [[nodiscard]] runtime::Result<std::uint32_t> u32(std::string_view key) const { return take<std::uint32_t>(key); }
    [[nodiscard]] runtime::Result<std::uint64_t> u64(std::string_view key) const { return take<std::uint64_t>(key); }
    [[nodiscard]] runtime::Result<std::optional<std::string>> optional_string(std::string_view key) const
    {
        return take<std::optional<std::string>>(key);
    }
    [[nodiscard]] runtime::Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const
    {
        return take<std::optional<std::uint64_t>>(key);
    }
    // Any value, null included.
    [[nodiscard]] runtime::Result<runtime::Json> value(std::string_view key) const { return take<runtime::Json>(key); }
    // Any value but null; null and absent give none.
    [[nodiscard]] runtime::Result<std::optional<runtime::Json>> optional_value(std::string_view key) const
    {
        return take<std::optional<runtime::Json>>(key);
    }
    [[nodiscard]] runtime::Result<std::vector<std::string>> strings(std::string_view key) const
    {
        return take<std::vector<std::string>>(key);
    }
    // A view of the bytes, valid while this call lasts: of the byte body the bridge carried,
    // as it is, not a copy of it.
    [[nodiscard]] runtime::Result<std::span<std::uint8_t const>> bytes(std::string_view key) const;
    [[nodiscard]] runtime::Result<TabConfig> tab_config(std::string_view key) const { return take<TabConfig>(key); }
    [[nodiscard]] runtime::Result<AppConfig> app_config(std::string_view key) const { return take<AppConfig>(key); }
    [[nodiscard]] runtime::Result<NavigationAction> navigation_action(std::string_view key) const
    {
        return take<NavigationAction>(key);
    }
    [[nodiscard]] runtime::Result<std::optional<runtime::LogicalPosition>> optional_position(std::string_view key) const
    {
        return take<std::optional<runtime::LogicalPosition>>(key);
    }
    // The managed state listed under `parameter` ("state", "windowManager").
    template<typename T>
    [[nodiscard]] runtime::Result<std::shared_ptr<T>> state(std::string_view parameter) const
    {
        return take<std::shared_ptr<T>>(parameter);
    }

private:
    using Input = std::variant<std::monostate, std::string, bool, double, std::uint32_t, std::uint64_t,
        std::optional<std::string>, std::optional<std::uint64_t>, runtime::Json, std::optional<runtime::Json>,
        std::vector<std::string>, runtime::Bytes, std::span<std::uint8_t const>, TabConfig, AppConfig, NavigationAction,
        std::optional<runtime::LogicalPosition>,
        std::shared_ptr<WindowManager>, std::shared_ptr<ConfigState>>;

    [[nodiscard]] runtime::Result<Input> read_input(ArgSpec const& spec) const;

    // The value under `key`: null when the payload holds none (or is no object); a failure
    // for a byte body.
    [[nodiscard]] runtime::Result<runtime::Json const*> lookup(std::string_view key) const;
    [[nodiscard]] runtime::Result<runtime::Json const*> lookup_required(std::string_view key) const;
    // The members of record argument `key` as the parser kept them when its text repeats a key.
    [[nodiscard]] runtime::JsonMembers const* repeated_members(std::string_view key) const;
    [[nodiscard]] std::string wrap(std::string_view key, std::string const& text) const;
    [[nodiscard]] std::string state_missing(std::string_view parameter) const;
    [[nodiscard]] runtime::Result<std::size_t> slot_of(std::string_view key) const;

    template<typename T>
    [[nodiscard]] runtime::Result<T> take(std::string_view key) const
    {
        auto slot = TRY(slot_of(key));
        auto* value = std::get_if<T>(&m_inputs[slot]);
        if (value == nullptr)
            return runtime::fail(taken_twice(key));
        T out = std::move(*value);
        m_inputs[slot] = std::monostate {};
        return out;
    }
    [[nodiscard]] std::string taken_twice(std::string_view key) const;

    runtime::App const& m_app;
    runtime::Invoke const& m_invoke;
    CommandSpec const& m_spec;
    // Read by read_inputs(), handed out once each.
    mutable std::vector<Input> m_inputs;
    // Bytes read from a JSON array, kept while views of them are out.
    mutable std::vector<runtime::Bytes> m_kept;
};

} // namespace velk
