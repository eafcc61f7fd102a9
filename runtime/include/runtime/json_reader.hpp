#pragma once
// The one reader of the system's records and arguments: plain values by kind, and records
// from a table of fields, in the object form or the array form; the same table writes the
// record back. Every reader words its failures alike, and those texts reach the pages:
//   invalid type: <found>, expected <wanted>
//   invalid value: <found>, expected <wanted>
//   invalid length <n>, expected <wanted>
//   missing field `<key>`
//   duplicate field `<key>`
// A found value is described by describe_json_value() (null, boolean `true`, integer `-1`,
// floating point `1.5`, string "text", sequence, map). Wanted kinds: a string, a boolean,
// f64, u8, u32, u64, i64, a sequence, a map, struct <Name>. Pure functions; safe from any
// thread.

#include "runtime/invoke.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::reader {

[[nodiscard]] std::string invalid_type(Json const& found, std::string_view wanted);
[[nodiscard]] std::string invalid_value(Json const& found, std::string_view wanted);
[[nodiscard]] std::string invalid_length(std::size_t length, std::string_view wanted);
[[nodiscard]] std::string missing_field(std::string_view key);
[[nodiscard]] std::string duplicate_field(std::string_view key);

[[nodiscard]] Result<std::string> read_string(Json const& value);
[[nodiscard]] Result<bool> read_bool(Json const& value);
// Any number; integers are converted.
[[nodiscard]] Result<double> read_f64(Json const& value);
[[nodiscard]] Result<std::uint8_t> read_u8(Json const& value);
[[nodiscard]] Result<std::uint32_t> read_u32(Json const& value);
[[nodiscard]] Result<std::uint64_t> read_u64(Json const& value);
[[nodiscard]] Result<std::int64_t> read_i64(Json const& value);
// Null reads as none; anything else as the inner kind.
[[nodiscard]] Result<std::optional<std::string>> read_optional_string(Json const& value);
[[nodiscard]] Result<std::optional<bool>> read_optional_bool(Json const& value);
[[nodiscard]] Result<std::vector<std::string>> read_strings(Json const& value);
[[nodiscard]] Result<Bytes> read_bytes(Json const& value);
// An object, handed over as it is.
[[nodiscard]] Result<Json> read_map(Json const& value);

// The named arguments of a command, as the program's own commands and the plugins' read
// them: failures read "invalid args `KEY` for command `CMD`: " and the cause.
[[nodiscard]] std::string invalid_args(std::string_view command, std::string_view key, std::string_view cause);
[[nodiscard]] std::string missing_argument(std::string_view command, std::string_view key);
// The value of `key` in the call's arguments; none when the key is absent or the arguments
// are no object. A call whose payload is bytes has no keys.
[[nodiscard]] Result<Json const*> find_argument(Invoke const& call, std::string_view command, std::string_view key);
// The same for a key the command requires.
[[nodiscard]] Result<Json const*> required_argument(Invoke const& call, std::string_view command, std::string_view key);

// The reader of each member type a record field can have.
template<typename T>
Result<T> read_as(Json const& value) = delete;
template<> inline Result<std::string> read_as(Json const& value) { return read_string(value); }
template<> inline Result<bool> read_as(Json const& value) { return read_bool(value); }
template<> inline Result<double> read_as(Json const& value) { return read_f64(value); }
template<> inline Result<std::uint32_t> read_as(Json const& value) { return read_u32(value); }
template<> inline Result<std::uint64_t> read_as(Json const& value) { return read_u64(value); }
template<> inline Result<std::optional<std::string>> read_as(Json const& value) { return read_optional_string(value); }
template<> inline Result<std::optional<bool>> read_as(Json const& value) { return read_optional_bool(value); }
template<> inline Result<std::int64_t> read_as(Json const& value) { return read_i64(value); }
template<> inline Result<std::vector<std::string>> read_as(Json const& value) { return read_strings(value); }
template<> inline Result<Json> read_as(Json const& value) { return read_map(value); }

// The JSON of each member type a record field can have: absent optionals and numbers that
// are not finite as null, since JSON has no other form for them.
inline Json write_as(std::string const& value) { return value; }
inline Json write_as(bool value) { return value; }
inline Json write_as(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }
inline Json write_as(std::uint32_t value) { return value; }
inline Json write_as(std::uint64_t value) { return value; }
inline Json write_as(std::int64_t value) { return value; }
inline Json write_as(std::vector<std::string> const& value) { return value; }
inline Json write_as(Json const& value) { return value; }
template<typename T>
Json write_as(std::optional<T> const& value)
{
    return value ? write_as(*value) : Json(nullptr);
}

// One field of a record: its key, how a value is read into the record, what a missing key
// gives (none: the record is refused with "missing field `key`"), and how the record's
// value is written (none: a field that is only read).
template<typename Record>
struct Field {
    std::string_view key;
    Result<> (*read)(Record& record, Json const& value);
    void (*when_missing)(Record& record) = nullptr;
    Json (*write)(Record const& record) = nullptr;
};

template<typename T>
struct MemberTraits;
template<typename Record, typename Value>
struct MemberTraits<Value Record::*> {
    using record = Record;
    using value = Value;
};

// The reader of a field stored in `Member`, by the member's type:
//   { "title", reader::into<&TabConfig::title> }
template<auto Member>
Result<> into(typename MemberTraits<decltype(Member)>::record& record, Json const& value)
{
    using Value = typename MemberTraits<decltype(Member)>::value;
    auto read = read_as<Value>(value);
    if (!read)
        return std::unexpected(std::move(read.error()));
    record.*Member = std::move(*read);
    return {};
}

// The writer of a field stored in `Member`.
template<auto Member>
Json out_of(typename MemberTraits<decltype(Member)>::record const& record)
{
    return write_as(record.*Member);
}

template<auto Member>
using RecordOf = typename MemberTraits<decltype(Member)>::record;

// A field stored in `Member`, read and written by the member's type; the one row a record's
// member needs:
//   reader::member<&TabConfig::title>("title")
//   reader::member<&TabConfig::current_url>("current_url", reader::keep_default)
template<auto Member>
constexpr Field<RecordOf<Member>> member(std::string_view key, void (*when_missing)(RecordOf<Member>&) = nullptr)
{
    return { key, into<Member>, when_missing, out_of<Member> };
}

// For a field whose missing key leaves the record's own default.
template<typename Record>
void keep_default(Record&)
{
}

enum class ArrayForm {
    Read,    // an array of one value per field, in field order, is read as the record
    Refused, // an array is another kind of value
};

template<typename Record>
struct RecordShape {
    // What another kind of value was expected to be: "struct TabConfig".
    std::string_view name;
    // What a short array form was expected to be; empty: the name and the number of
    // fields, "struct TabConfig with 7 elements".
    std::string_view array_length;
    std::span<Field<Record> const> fields;
    ArrayForm array_form = ArrayForm::Read;
};

// What a short array form of `shape` was expected to be.
template<typename Record>
std::string array_length_of(RecordShape<Record> const& shape)
{
    if (!shape.array_length.empty())
        return std::string(shape.array_length);
    return fmt::format("{} with {} elements", shape.name, shape.fields.size());
}

// Reads a record from an object (keys matched exactly, unknown keys skipped, a known key
// given twice refused) or from an array of one value per field in field order. Members are
// read in the order they come, so the first faulty one is reported; missing keys are
// checked afterwards, in field order. `repeated` is the object's members as the parser kept
// them when the text named a key twice (repeats_of the JsonDocument); without it a repeat
// that the parsed value folded away cannot be seen.
template<typename Record>
Result<Record> read_record(Json const& value, RecordShape<Record> const& shape, JsonMembers const* repeated = nullptr,
    Record record = {})
{
    auto const& fields = shape.fields;
    if (value.is_array() && shape.array_form == ArrayForm::Read) {
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (index >= value.size())
                return fail(invalid_length(value.size(), array_length_of(shape)));
            TRY_VOID(fields[index].read(record, value[index]));
        }
        if (value.size() > fields.size())
            return fail(invalid_length(value.size(), "fewer elements in array"));
        return record;
    }
    if (!value.is_object())
        return fail(invalid_type(value, shape.name));

    std::vector<bool> seen(fields.size(), false);
    auto read_member = [&](std::string_view key, Json const& member) -> Result<> {
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (fields[index].key != key)
                continue;
            if (seen[index])
                return fail(duplicate_field(key));
            TRY_VOID(fields[index].read(record, member));
            seen[index] = true;
        }
        return {};
    };
    if (repeated) {
        for (auto const& member : *repeated)
            TRY_VOID(read_member(member.key, member_value(value, member)));
    } else {
        for (auto const& [key, member] : value.items())
            TRY_VOID(read_member(key, member));
    }
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (seen[index])
            continue;
        if (!fields[index].when_missing)
            return fail(missing_field(fields[index].key));
        fields[index].when_missing(record);
    }
    return record;
}

// A record from a whole text: parsed with the depth bound, then read as above with the
// top-level object's repeats seen. Parse failures carry the parser's message.
template<typename Record>
Result<Record> parse_record(std::string_view text, RecordShape<Record> const& shape, Record record = {})
{
    auto document = TRY(parse_json_document(text));
    return read_record(document.value, shape, repeats_of(document.repeated, document.value), std::move(record));
}

// A sequence of records from a whole text, parsed within `bound`, each element read as
// read_record reads it, with its repeats seen; a text that is no sequence is refused with
// "invalid type: ..., expected a sequence".
template<typename Record>
Result<std::vector<Record>> parse_records(std::string_view text, RecordShape<Record> const& shape, DepthBound bound = {})
{
    auto document = TRY(parse_json_document(text, LoneSurrogates::Refuse, bound));
    if (!document.value.is_array())
        return fail(invalid_type(document.value, "a sequence"));
    std::vector<Record> records;
    records.reserve(document.value.size());
    for (auto const& element : document.value)
        records.push_back(TRY(read_record(element, shape, repeats_of(document.repeated, element))));
    return records;
}

// The record as a JSON object of its written fields, in field order.
template<typename Record>
Json record_to_json(Record const& record, RecordShape<Record> const& shape)
{
    Json object = Json::object();
    for (auto const& field : shape.fields) {
        if (field.write)
            object[std::string(field.key)] = field.write(record);
    }
    return object;
}

} // namespace runtime::reader
