#pragma once
// Reads a call's inputs, one member type each, with the texts the page receives: argument
// failures wrapped as "invalid args `KEY` for command `NAME`: ...", a missing managed state
// with the registration hint, and a string that names another page's tab, web view or
// window with the refusal text. Only the dispatcher holds one; handlers get their argument
// struct (command_args.hpp). Usable on the thread that delivered the call or on a task
// thread.

#include "commands/command_spec.hpp"

#include "runtime/app.hpp"
#include "runtime/invoke.hpp"
#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/result.hpp"
#include "runtime/types.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {

struct AppConfig;
class ConfigState;
struct NavigationAction;
struct TabConfig;
class WindowManager;

// The field table of a screen position argument ({x, y}).
[[nodiscard]] runtime::reader::RecordShape<runtime::LogicalPosition> const& position_shape();

// A byte input: a view of the byte body the bridge carried, as it is, not a copy of it, or
// the bytes a JSON array gave. Valid while the call lasts.
class CallBytes {
public:
    CallBytes() = default;
    explicit CallBytes(std::span<std::uint8_t const> body)
        : m_bytes(body)
    {
    }
    explicit CallBytes(runtime::Bytes read)
        : m_bytes(std::move(read))
    {
    }

    [[nodiscard]] std::span<std::uint8_t const> view() const
    {
        if (auto const* body = std::get_if<std::span<std::uint8_t const>>(&m_bytes))
            return *body;
        return std::get<runtime::Bytes>(m_bytes);
    }

private:
    std::variant<std::span<std::uint8_t const>, runtime::Bytes> m_bytes;
};

class ArgReader {
public:
    ArgReader(runtime::App const& app, runtime::Invoke const& invoke);

    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::string& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, bool& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, double& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::uint32_t& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::uint64_t& out) const;
    // Absent or null gives none.
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::optional<std::string>& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::optional<std::uint64_t>& out) const;
    // Any value, null included.
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, runtime::Json& out) const;
    // Any value but null; null and absent give none.
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::optional<runtime::Json>& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::vector<std::string>& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, CallBytes& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, TabConfig& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, AppConfig& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, NavigationAction& out) const;
    // {x, y}; absent or null gives none.
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::optional<runtime::LogicalPosition>& out) const;
    // The managed states, listed under their parameter names ("state", "windowManager").
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::shared_ptr<WindowManager>& out) const;
    [[nodiscard]] runtime::Result<> read(ArgSpec const& spec, std::shared_ptr<ConfigState>& out) const;

private:
    // The value under `key`: null when the payload holds none (or is no object); a failure
    // for a byte body.
    [[nodiscard]] runtime::Result<runtime::Json const*> lookup(std::string_view key) const;
    [[nodiscard]] runtime::Result<runtime::Json const*> lookup_required(std::string_view key) const;
    // The members of record argument `key` as the parser kept them when its text repeats a key.
    [[nodiscard]] runtime::JsonMembers const* repeated_members(std::string_view key) const;
    [[nodiscard]] std::string wrap(std::string_view key, std::string const& text) const;
    [[nodiscard]] std::string state_missing(std::string_view parameter) const;

    // Moves a read value into `out`, or gives its failure wrapped with the key.
    template<typename T, typename Out>
    [[nodiscard]] runtime::Result<> store(std::string_view key, runtime::Result<T> read, Out& out) const
    {
        if (!read)
            return runtime::fail(wrap(key, read.error()));
        out = std::move(*read);
        return {};
    }

    runtime::App const& m_app;
    runtime::Invoke const& m_invoke;
};

} // namespace velk
