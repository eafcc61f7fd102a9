#pragma once
// An event the native side sends to the pages, declared once: its name and its payload's
// fields (key, how the value is written, its TypeScript type), or, for a payload that is
// not a map, the TypeScript type of the value as it is sent. The emitters write payloads
// from it and the build's TypeScript declaration reads it, so that a name or a key cannot
// drift between the two. Pure data and functions; safe from any thread.

#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::events {

// The TypeScript type of a member's value, as write_as writes it.
template<typename T>
struct TypescriptOf;
template<> struct TypescriptOf<std::string> { static constexpr std::string_view type = "string"; };
template<> struct TypescriptOf<bool> { static constexpr std::string_view type = "boolean"; };
template<> struct TypescriptOf<double> { static constexpr std::string_view type = "number"; };
template<> struct TypescriptOf<std::uint32_t> { static constexpr std::string_view type = "number"; };
template<> struct TypescriptOf<std::uint64_t> { static constexpr std::string_view type = "number"; };
template<> struct TypescriptOf<std::vector<std::string>> { static constexpr std::string_view type = "string[]"; };
template<> struct TypescriptOf<std::optional<std::string>> { static constexpr std::string_view type = "string | null"; };

template<typename Payload>
struct Field {
    std::string_view key;
    runtime::Json (*write)(Payload const& payload);
    std::string_view typescript;
};

// A field written from `Member`, typed by the member's type:
//   events::member<&TabActivated::tab_id>("tabId")
template<auto Member>
constexpr Field<runtime::reader::RecordOf<Member>> member(std::string_view key)
{
    using Value = typename runtime::reader::MemberTraits<decltype(Member)>::value;
    return { key, runtime::reader::out_of<Member>, TypescriptOf<Value>::type };
}

// Keys in byte order (as the maps of the tab events are sent), or in field order.
enum class KeyOrder {
    Sorted,
    AsDeclared,
};

template<typename Payload>
struct Event {
    std::string_view name;
    std::span<Field<Payload> const> fields;
    KeyOrder order { KeyOrder::AsDeclared };
};

// An event whose payload is sent as it is (a text, a list, a record written elsewhere).
struct PlainEvent {
    std::string_view name;
    std::string_view typescript;
};

// A record's map in field order.
template<typename Payload>
[[nodiscard]] runtime::Json write_fields(std::span<Field<Payload> const> fields, Payload const& payload)
{
    runtime::Json out = runtime::Json::object();
    for (auto const& field : fields)
        out[std::string(field.key)] = field.write(payload);
    return out;
}

template<typename Payload>
[[nodiscard]] runtime::Json payload_of(Event<Payload> const& event, Payload const& payload)
{
    auto out = write_fields(event.fields, payload);
    return event.order == KeyOrder::Sorted ? runtime::sorted_keys(out) : out;
}

// "{ key: type; ... }", in the order the payload is sent.
template<typename Payload>
[[nodiscard]] std::string typescript_of(Event<Payload> const& event)
{
    std::vector<Field<Payload>> fields(event.fields.begin(), event.fields.end());
    if (event.order == KeyOrder::Sorted)
        std::ranges::sort(fields, {}, &Field<Payload>::key);
    std::string out = "{";
    for (auto const& field : fields)
        out += " " + std::string(field.key) + ": " + std::string(field.typescript) + ";";
    return out + " }";
}

[[nodiscard]] inline std::string typescript_of(PlainEvent const& event) { return std::string(event.typescript); }

// "export interface NAME { key: type; ... }" for a record that payloads carry.
template<typename Payload>
[[nodiscard]] std::string typescript_interface(std::string_view name, std::span<Field<Payload> const> fields)
{
    std::string out = "export interface " + std::string(name) + " {\n";
    for (auto const& field : fields)
        out += "  " + std::string(field.key) + ": " + std::string(field.typescript) + ";\n";
    return out + "}\n";
}

} // namespace velk::events
