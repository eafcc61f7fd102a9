#include "core/bridge_message.hpp"

#include <algorithm>
#include <array>
#include <exception>

namespace runtime {

namespace {

// Straight into the byte vector the call keeps, sized up front.
std::optional<Bytes> decode_base64(std::string_view text)
{
    static constexpr auto table = [] {
        constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<signed char, 256> out {};
        out.fill(-1);
        for (int i = 0; i < 64; ++i)
            out[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return out;
    }();
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 3);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        int value = table[static_cast<unsigned char>(c)];
        if (value < 0)
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Watches the event stream of a text that may not parse, for an "id" member of the
// top-level object that comes before the fault. Builds nothing, so it cannot recurse.
class IdFinder {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    std::optional<std::uint64_t> id;

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        if (m_depth == 1 && m_key_is_id && !id)
            id = value;
        return scalar();
    }
    bool number_float(Json::number_float_t, string_t const&) { return scalar(); }
    bool string(string_t&) { return scalar(); }
    bool binary(binary_t&) { return scalar(); }
    bool start_object(std::size_t) { return enter(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_object() { return leave(); }
    bool end_array() { return leave(); }
    bool key(string_t& key)
    {
        m_key_is_id = m_depth == 1 && key == "id";
        return true;
    }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

private:
    bool scalar()
    {
        m_key_is_id = false;
        return true;
    }
    bool enter()
    {
        m_key_is_id = false;
        return ++m_depth <= max_json_depth;
    }
    bool leave()
    {
        --m_depth;
        return true;
    }

    std::size_t m_depth { 0 };
    bool m_key_is_id { false };
};

std::optional<std::uint64_t> find_id(std::string_view text)
{
    IdFinder finder;
    try {
        (void)Json::sax_parse(text.begin(), text.end(), &finder);
    } catch (std::exception const&) {
    }
    return finder.id;
}

// The document's repeats that lie in its payload, relative to the payload.
std::map<std::string, JsonMembers> payload_repeats(std::map<std::string, JsonMembers>& repeated)
{
    std::string const prefix = "/payload";
    std::map<std::string, JsonMembers> out;
    for (auto& [pointer, members] : repeated) {
        if (pointer == prefix)
            out.emplace("", std::move(members));
        else if (pointer.starts_with(prefix + "/"))
            out.emplace(pointer.substr(prefix.size()), std::move(members));
    }
    return out;
}

} // namespace

std::variant<BridgeCall, UnreadableMessage> read_bridge_message(std::string_view text)
{
    auto parsed = parse_json_document(text, LoneSurrogates::Replace);
    if (!parsed)
        return UnreadableMessage { find_id(text), "the call's message is not valid JSON: " + parsed.error() };
    auto& message = parsed->value;
    if (!message.is_object())
        return UnreadableMessage { std::nullopt, "the message is not a JSON object" };
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned())
        return UnreadableMessage { std::nullopt, "the message has no call id" };
    BridgeCall call;
    call.id = id->get<std::uint64_t>();
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string())
        return UnreadableMessage { call.id, "the call's message names no command" };
    call.command = command->get<std::string>();
    auto payload = message.find("payload");
    if (payload != message.end()) {
        call.payload = std::move(*payload);
        call.repeated = payload_repeats(parsed->repeated);
    }
    auto bytes = message.find("bytes");
    if (bytes == message.end())
        return call;
    auto decoded = bytes->is_string() ? decode_base64(bytes->get_ref<std::string const&>()) : std::nullopt;
    if (!decoded)
        return UnreadableMessage { call.id, "the call's byte body is not valid base64" };
    // With "bytesKey" the body is one argument beside the others; without, it is the call's
    // whole payload.
    auto key = message.find("bytesKey");
    if (key == message.end()) {
        call.payload = std::move(*decoded);
        return call;
    }
    auto* arguments = std::get_if<Json>(&call.payload);
    if (!key->is_string() || arguments == nullptr || !arguments->is_object())
        return UnreadableMessage { call.id, "the call's byte body names no argument of an object payload" };
    (*arguments)[key->get<std::string>()] = Json::binary(std::move(*decoded));
    return call;
}

} // namespace runtime
