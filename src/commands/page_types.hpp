#pragma once
// The TypeScript declaration of what the pages exchange with the native side: every
// command's argument keys and types, read from the command table, and the records those
// arguments carry and the settings record, read from their field tables. The build writes
// it for the web interface's type check, so that a wrapper whose keys or types drift from
// the table fails that check. Pure functions; safe from any thread.

#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"

#include <string>
#include <string_view>

namespace velk {

// The TypeScript type of the values a field's reader accepts: "string", "boolean",
// "number", each with " | null" when null is accepted too, or "unknown" for a reader that
// takes none of those (an enumeration read by hand).
[[nodiscard]] std::string typescript_type(bool accepts_string, bool accepts_boolean, bool accepts_number, bool accepts_null);

template<typename Record>
[[nodiscard]] std::string typescript_field_type(runtime::reader::Field<Record> const& field)
{
    auto accepts = [&](runtime::Json const& value) {
        Record record {};
        return field.read(record, value).has_value();
    };
    return typescript_type(accepts("text"), accepts(true), accepts(1) || accepts(1.5), accepts(nullptr));
}

// An interface of one member per field. As read: a field with a fallback is optional. As
// written: the native side sends every key.
enum class RecordForm {
    AsRead,
    AsWritten,
};

template<typename Record>
[[nodiscard]] std::string typescript_interface(std::string_view name, runtime::reader::RecordShape<Record> const& shape,
    RecordForm form)
{
    std::string out = "export interface " + std::string(name) + " {\n";
    for (auto const& field : shape.fields) {
        bool const optional = form == RecordForm::AsRead && field.when_missing != nullptr;
        out += "  " + std::string(field.key) + (optional ? "?: " : ": ") + typescript_field_type(field) + ";\n";
    }
    out += "}\n";
    return out;
}

// The whole declaration file.
[[nodiscard]] std::string page_types_declaration();

} // namespace velk
