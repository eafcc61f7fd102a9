/*
 * Reads JSON values into C++ types and words the failures. A reader checks the kind of value first
 * ("invalid type") and, for integers, the range next ("invalid value"), so a number is converted
 * only once it is known to fit. The list and optional readers apply the plain ones to what they
 * hold. The argument functions find the value for a key in a call's payload and add the command
 * and key to their messages.
 */
#include "runtime/json_reader.hpp"

#include <fmt/format.h>

#include <limits>

namespace runtime::reader {

namespace {

// An unsigned integer of at most `max`, naming the kind `wanted` in failures.
Result<std::uint64_t> read_unsigned(Json const& value, std::uint64_t max, std::string_view wanted)
{
    // True for both the signed and the unsigned form, but not for floats, so 3.0 is refused
    // although it is whole.
    if (!value.is_number_integer())
        return fail(invalid_type(value, wanted));
    // A value built in code may hold a non-negative integer in the signed form.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        return fail(invalid_value(value, wanted));
    // Negatives are gone by now; without that check -1 would convert to 18446744073709551615.
    auto number = value.get<std::uint64_t>();
    // For u8, 256 stops here with "invalid value: integer `256`, expected u8".
    if (number > max)
        return fail(invalid_value(value, wanted));
    return number;
}

} // namespace

std::string invalid_type(Json const& found, std::string_view wanted)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), wanted);
}

std::string invalid_value(Json const& found, std::string_view wanted)
{
    return fmt::format("invalid value: {}, expected {}", describe_json_value(found), wanted);
}

std::string invalid_length(std::size_t length, std::string_view wanted)
{
    return fmt::format("invalid length {}, expected {}", length, wanted);
}

std::string missing_field(std::string_view key)
{
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key)
{
    return fmt::format("duplicate field `{}`", key);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view cause)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

// There are three outcomes: a failure for a bytes payload, a null pointer when the key is absent
// or the payload is not an object, and otherwise a pointer into the call's own payload. That
// pointer must not outlive the payload, and callers must test it before use.
Result<Json const*> find_argument(Invoke const& call, std::string_view command, std::string_view key)
{
    auto const* payload = call.json();
    if (payload == nullptr)
        return fail(invalid_args(command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)));
    if (!payload->is_object())
        return nullptr;
    auto found = payload->find(key);
    // A key whose value is JSON null counts as found, so it yields a valid pointer to a null
    // value.
    return found == payload->end() ? nullptr : &*found;
}

std::string missing_argument(std::string_view command, std::string_view key)
{
    return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
}

Result<Json const*> required_argument(Invoke const& call, std::string_view command, std::string_view key)
{
    auto const* found = TRY(find_argument(call, command, key));
    // Only absence is refused here. An explicit null passes, and it is left to the reader of the
    // value to accept or reject it.
    if (found == nullptr)
        return fail(missing_argument(command, key));
    return found;
}

Result<std::string> read_string(Json const& value)
{
    if (!value.is_string())
        return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<bool> read_bool(Json const& value)
{
    if (!value.is_boolean())
        return fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<double> read_f64(Json const& value)
{
    // Integers are accepted too, but a double cannot hold all of them above 2^53: 9007199254740993
    // reads as 9007199254740992.
    if (!value.is_number())
        return fail(invalid_type(value, "f64"));
    return value.get<double>();
}

Result<std::uint8_t> read_u8(Json const& value)
{
    // The cast loses nothing, because read_unsigned has already held the number to the target's
    // maximum.
    return static_cast<std::uint8_t>(TRY(read_unsigned(value, std::numeric_limits<std::uint8_t>::max(), "u8")));
}

Result<std::uint32_t> read_u32(Json const& value)
{
    return static_cast<std::uint32_t>(TRY(read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32")));
}

Result<std::uint64_t> read_u64(Json const& value)
{
    return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::int64_t> read_i64(Json const& value)
{
    if (!value.is_number_integer())
        return fail(invalid_type(value, "i64"));
    // Only the unsigned form can exceed the signed maximum; 9223372036854775808 would otherwise
    // wrap to a negative number.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return fail(invalid_value(value, "i64"));
    return value.get<std::int64_t>();
}

Result<std::optional<std::string>> read_optional_string(Json const& value)
{
    // Null is the one value read as empty. A value of another wrong type still fails, with
    // read_string's message.
    if (value.is_null())
        return std::optional<std::string> {};
    return std::optional<std::string>(TRY(read_string(value)));
}

Result<std::optional<bool>> read_optional_bool(Json const& value)
{
    if (value.is_null())
        return std::optional<bool> {};
    return std::optional<bool>(TRY(read_bool(value)));
}

Result<std::vector<std::string>> read_strings(Json const& value)
{
    if (!value.is_array())
        return fail(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    // The first element that is not a string fails the whole list, and the message describes that
    // element without its position.
    for (auto const& element : value)
        out.push_back(TRY(read_string(element)));
    return out;
}

Result<Bytes> read_bytes(Json const& value)
{
    // A byte body the bridge carried beside the arguments.
    if (value.is_binary())
        return Bytes(value.get_binary().begin(), value.get_binary().end());
    if (!value.is_array())
        return fail(invalid_type(value, "a sequence"));
    Bytes out;
    out.reserve(value.size());
    // Elements must be whole numbers from 0 to 255; a single one outside that range fails the
    // read. An empty array gives empty Bytes.
    for (auto const& element : value)
        out.push_back(TRY(read_u8(element)));
    return out;
}

Result<Json> read_map(Json const& value)
{
    if (!value.is_object())
        return fail(invalid_type(value, "a map"));
    // Only the outer kind is checked; the members are returned as they are, for the caller to
    // read.
    return value;
}

} // namespace runtime::reader
