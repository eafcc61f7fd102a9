/*
 * Fills one input of a command at a time; the type of `out` selects the overload. The usual path
 * fetches the value under `spec.key`, with lookup_required when it must be there or lookup when it
 * may be absent, converts it with a reader function and ends in store, which moves it out or wraps
 * the failure. The managed states bypass the payload and come from the app. The reader keeps
 * references to the app and the call, so both must outlive it.
 */
#include "commands/arg_reader.hpp"

#include "commands/caller_policy.hpp"
#include "commands/navigation_action.hpp"
#include "config/app_config.hpp"
#include "config/config_state.hpp"
#include "window_manager/tab_config.hpp"
#include "window_manager/window_manager.hpp"

#include <fmt/format.h>

namespace velk {

using runtime::Json;
using runtime::Result;
namespace reader = runtime::reader;

namespace {

// A point on the screen, in logical pixels.
constexpr reader::Field<runtime::LogicalPosition> position_fields[] {
    { "x", reader::into<&runtime::LogicalPosition::x> },
    { "y", reader::into<&runtime::LogicalPosition::y> },
};
// Has static lifetime, so the reference that position_shape gives out stays valid. The position
// overload of read uses the same table.
constexpr reader::RecordShape<runtime::LogicalPosition> screen_position_shape {
    "struct Position",
    "struct Position with 2 elements",
    position_fields,
};

} // namespace

reader::RecordShape<runtime::LogicalPosition> const& position_shape()
{
    return screen_position_shape;
}

ArgReader::ArgReader(runtime::App const& app, runtime::Invoke const& invoke)
    : m_app(app)
    , m_invoke(invoke)
{
}

std::string ArgReader::wrap(std::string_view key, std::string const& text) const
{
    return reader::invalid_args(m_invoke.command, key, text);
}

std::string ArgReader::state_missing(std::string_view parameter) const
{
    return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
        parameter, m_invoke.command);
}

Result<Json const*> ArgReader::lookup(std::string_view key) const
{
    return reader::find_argument(m_invoke, m_invoke.command, key);
}

Result<Json const*> ArgReader::lookup_required(std::string_view key) const
{
    return reader::required_argument(m_invoke, m_invoke.command, key);
}

// A failed lookup gives null here and is not reported. The record overloads call this in the same
// argument list as lookup_required, and C++ leaves the order of the two open, so this one has to
// cope with a missing key; the failure text comes from lookup_required.
runtime::JsonMembers const* ArgReader::repeated_members(std::string_view key) const
{
    auto member = lookup(key);
    if (!member || *member == nullptr)
        return nullptr;
    return runtime::repeats_of(m_invoke.repeated, **member);
}

Result<> ArgReader::read(ArgSpec const& spec, std::string& out) const
{
    // The permission check needs the converted string, so `out` is already filled when a refusal
    // is returned. A caller must not use it after a failure.
    TRY_VOID(store(spec.key, reader::read_string(*TRY(lookup_required(spec.key))), out));
    if (!may_name(m_invoke.caller, spec.names, out))
        return runtime::fail(refusal_text(m_invoke.command));
    return {};
}

Result<> ArgReader::read(ArgSpec const& spec, bool& out) const
{
    return store(spec.key, reader::read_bool(*TRY(lookup_required(spec.key))), out);
}

Result<> ArgReader::read(ArgSpec const& spec, double& out) const
{
    return store(spec.key, reader::read_f64(*TRY(lookup_required(spec.key))), out);
}

Result<> ArgReader::read(ArgSpec const& spec, std::uint32_t& out) const
{
    return store(spec.key, reader::read_u32(*TRY(lookup_required(spec.key))), out);
}

Result<> ArgReader::read(ArgSpec const& spec, std::uint64_t& out) const
{
    return store(spec.key, reader::read_u64(*TRY(lookup_required(spec.key))), out);
}

Result<> ArgReader::read(ArgSpec const& spec, std::optional<std::string>& out) const
{
    auto const* found = TRY(lookup(spec.key));
    // Only absence is handled here; a null value goes to read_optional_string, whose result can
    // itself be none.
    if (found == nullptr) {
        out.reset();
        return {};
    }
    return store(spec.key, reader::read_optional_string(*found), out);
}

Result<> ArgReader::read(ArgSpec const& spec, std::optional<std::uint64_t>& out) const
{
    auto const* found = TRY(lookup(spec.key));
    // read_u64 gives a plain number and has no way to say none, so null is sorted out before the
    // call.
    if (found == nullptr || found->is_null()) {
        out.reset();
        return {};
    }
    // The value read is a plain number while `out` is an optional, which is why store takes the
    // two types separately.
    return store(spec.key, reader::read_u64(*found), out);
}

Result<> ArgReader::read(ArgSpec const& spec, Json& out) const
{
    // Copies the value, so `out` does not depend on the payload. A null stays a null value here,
    // whereas the optional overload below turns it into none.
    out = *TRY(lookup_required(spec.key));
    return {};
}

Result<> ArgReader::read(ArgSpec const& spec, std::optional<Json>& out) const
{
    auto const* found = TRY(lookup(spec.key));
    if (found == nullptr || found->is_null())
        out.reset();
    else
        out = *found;
    return {};
}

Result<> ArgReader::read(ArgSpec const& spec, std::vector<std::string>& out) const
{
    return store(spec.key, reader::read_strings(*TRY(lookup_required(spec.key))), out);
}

Result<> ArgReader::read(ArgSpec const& spec, CallBytes& out) const
{
    // Has to stay a reference: the span taken below points into this value, and with a local copy
    // it would dangle once the method returns.
    auto const& value = *TRY(lookup_required(spec.key));
    if (value.is_binary()) {
        out = CallBytes(std::span<std::uint8_t const>(value.get_binary().data(), value.get_binary().size()));
        return {};
    }
    // A value that is not binary is converted into bytes that `out` then owns.
    auto bytes = reader::read_bytes(value);
    if (!bytes)
        return runtime::fail(wrap(spec.key, bytes.error()));
    // Done by hand instead of through store, because the CallBytes constructor is explicit and a
    // plain assignment from the bytes would not compile.
    out = CallBytes(std::move(*bytes));
    return {};
}

Result<> ArgReader::read(ArgSpec const& spec, TabConfig& out) const
{
    return store(spec.key, tab_config_from_json(*TRY(lookup_required(spec.key)), repeated_members(spec.key)), out);
}

Result<> ArgReader::read(ArgSpec const& spec, AppConfig& out) const
{
    return store(spec.key, app_config_from_json(*TRY(lookup_required(spec.key)), repeated_members(spec.key)), out);
}

Result<> ArgReader::read(ArgSpec const& spec, NavigationAction& out) const
{
    return store(spec.key, navigation_action_from_json(*TRY(lookup_required(spec.key)), repeated_members(spec.key)), out);
}

Result<> ArgReader::read(ArgSpec const& spec, std::optional<runtime::LogicalPosition>& out) const
{
    auto const* found = TRY(lookup(spec.key));
    if (found == nullptr || found->is_null()) {
        out.reset();
        return {};
    }
    return store(spec.key, reader::read_record(*found, screen_position_shape, repeated_members(spec.key)), out);
}

Result<> ArgReader::read(ArgSpec const& spec, std::shared_ptr<WindowManager>& out) const
{
    // `spec.key` serves only the failure text; nothing is looked up in the payload. The shared
    // pointer keeps the state alive for as long as the arguments hold it.
    out = m_app.state<WindowManager>();
    if (!out)
        return runtime::fail(state_missing(spec.key));
    return {};
}

Result<> ArgReader::read(ArgSpec const& spec, std::shared_ptr<ConfigState>& out) const
{
    out = m_app.state<ConfigState>();
    if (!out)
        return runtime::fail(state_missing(spec.key));
    return {};
}

} // namespace velk
