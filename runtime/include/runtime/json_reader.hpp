#pragma once
// The one reader of the system's records and arguments: plain values by kind, and records
// from a table of fields, in the object form or the array form. Every reader words its
// failures alike, and those texts reach the pages:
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

// One field of a record: its key, how a value is read into the record, and what a missing
// key gives (none: the record is refused with "missing field `key`").
template<typename Record>
struct Field {
    std::string_view key;
    Result<> (*read)(Record& record, Json const& value);
    void (*when_missing)(Record& record) = nullptr;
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

// For a field whose missing key leaves the record's own default.
template<typename Record>
void keep_default(Record&)
{
}

template<typename Record>
struct RecordShape {
    // What another kind of value was expected to be: "struct TabConfig".
    std::string_view name;
    // What a short array form was expected to be: "struct TabConfig with 7 elements".
    std::string_view array_length;
    std::span<Field<Record> const> fields;
};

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
    if (value.is_array()) {
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (index >= value.size())
                return fail(invalid_length(value.size(), shape.array_length));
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

} // namespace runtime::reader
