/*
 * Turns one text that a page posted, and the byte body that may come beside it, into a call or
 * into a refusal that carries the call's id where one is known. The text is cut at its first
 * newline; an inline base64 member is lifted out of the header, the rest is parsed, and the id is
 * read before the other members so that later refusals can name it. The payload is then completed
 * in a fixed order, bytes first and the trailing text last, because the text's name is checked
 * against what is already there. No state passes from one call to the next.
 */
#include "core/bridge_message.hpp"

#include "runtime/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>

namespace runtime {

namespace {

// Straight into the byte vector the call keeps, sized up front, four characters at a time.
std::optional<Bytes> decode_base64(std::string_view text)
{
    // Maps a character to its six bits, or to -1 outside the alphabet. The '=' is -1 as well, but
    // the loops below stop before the first one.
    static constexpr auto table = [] {
        constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<signed char, 256> out {};
        out.fill(-1);
        for (int i = 0; i < 64; ++i)
            out[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return out;
    }();
    auto end = text.find('=');
    auto padding = end == std::string_view::npos ? 0 : text.size() - end;
    if (end == std::string_view::npos)
        end = text.size();
    // Padding may be left out: "QUI" and "QUI=" both have end 3 and give two bytes. One character
    // over a multiple of four holds only six bits, too few for a byte, so it is refused; the tail
    // below therefore has two or three characters.
    if (padding > 2 || text.find_first_not_of('=', end) != std::string_view::npos || end % 4 == 1)
        return std::nullopt;
    // Three bytes for each full group, and one less than the number of characters left over: end 6
    // gives 3 + 1 = 4, exactly what the writes below fill.
    Bytes out(end / 4 * 3 + (end % 4 == 0 ? 0 : end % 4 - 1));
    auto const* in = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t at = 0;
    std::size_t i = 0;
    for (; i + 4 <= end; i += 4) {
        int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        // Valid values are 0 to 63, so the combined value is negative only when one of the four is
        // -1.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        // "TWFu" gives 19, 22, 5 and 46, joined to 0x4D616E, and so the bytes 77, 97 and 110.
        auto group = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) | (static_cast<unsigned>(c) << 6)
            | static_cast<unsigned>(d);
        out[at++] = static_cast<std::uint8_t>(group >> 16);
        out[at++] = static_cast<std::uint8_t>(group >> 8);
        out[at++] = static_cast<std::uint8_t>(group);
    }
    if (i < end) {
        unsigned group = 0;
        auto left = end - i;
        for (std::size_t k = 0; k < left; ++k) {
            int value = table[in[i + k]];
            if (value < 0)
                return std::nullopt;
            // The shifts are 18, 12 and 6 as in a full group, so "TQ" gives 0x4D0000 and its
            // single byte 77.
            group |= static_cast<unsigned>(value) << (18 - 6 * k);
        }
        out[at++] = static_cast<std::uint8_t>(group >> 16);
        if (left == 3)
            out[at++] = static_cast<std::uint8_t>(group >> 8);
    }
    return out;
}

// A call's byte body is most of its message. The bridge writes it as the top-level member
// "bytes" after the payload; taken out here before the rest is parsed, it never passes the
// JSON reader, which would copy it character by character. The member counts only at the
// top level of the object, outside every string; otherwise the message is read whole.
struct SplitMessage {
    std::string rest;        // the message without the member
    std::string_view base64; // the member's text, inside `text`
};

// Takes the last match, since the payload before it may hold a member of the same name, then
// counts the nesting from the start up to it. In {"payload":{"a":1,"bytes":"QQ=="}} the depth
// there is 2, so nothing is split.
std::optional<SplitMessage> split_byte_body(std::string_view text)
{
    constexpr std::string_view member = ",\"bytes\":\"";
    auto at = text.rfind(member);
    if (at == std::string_view::npos)
        return std::nullopt;
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < at; ++i) {
        char c = text[i];
        if (in_string) {
            // Steps over the escaped character, so that an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    if (in_string || depth != 1)
        return std::nullopt;
    auto start = at + member.size();
    // Escapes are not undone here: a backslash stays in the member's text, and decode_base64
    // refuses it.
    auto close = text.find('"', start);
    if (close == std::string_view::npos)
        return std::nullopt;
    SplitMessage split;
    split.base64 = text.substr(start, close - start);
    split.rest.reserve(at + text.size() - close);
    split.rest.append(text.substr(0, at));
    split.rest.append(text.substr(close + 1));
    return split;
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
        // Has to come before scalar(), which clears the mark. The first unsigned id is kept, and a
        // later one does not replace it.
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
        // Returning false stops the parser; an id found before that point is kept.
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

} // namespace

std::variant<BridgeCall, UnreadableMessage> read_bridge_message(std::string_view text, std::optional<MessageBody> body)
{
    // A text argument follows the header's line as it is.
    auto const cut = text.find('\n');
    auto const header = text.substr(0, cut);
    auto split = split_byte_body(header);
    auto parsed = parse_json_document(split ? std::string_view(split->rest) : header, LoneSurrogates::Replace);
    if (!parsed)
        return UnreadableMessage { find_id(header), "the call's message is not valid JSON: " + parsed.error() };
    auto& message = parsed->value;
    if (!message.is_object())
        return UnreadableMessage { std::nullopt, "the message is not a JSON object" };
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned())
        return UnreadableMessage { std::nullopt, "the message has no call id" };
    BridgeCall call;
    call.id = id->get<std::uint64_t>();
    // Reads call.id when it is called, so it may be used only from here on, where the id is set.
    auto fault = [&](std::string reason) { return UnreadableMessage { call.id, std::move(reason) }; };
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string())
        return fault("the call's message names no command");
    call.command = command->get<std::string>();
    auto payload = message.find("payload");
    if (payload != message.end()) {
        call.payload = std::move(*payload);
        // The rest of the message goes with this function, and an entry of its objects
        // must not outlive them.
        call.repeated = std::move(parsed->repeated);
        keep_repeats_inside(call.repeated, std::get<Json>(call.payload));
    }

    auto bytes = message.find("bytes");
    auto announced = message.find("body");
    // A split removes only the last "bytes", so one still found in the parsed rest is a second
    // body. Either form together with "body" is a second one too.
    if ((split && bytes != message.end()) || ((split || bytes != message.end()) && announced != message.end()))
        return fault("the call's message names its byte body twice");
    if (body && announced == message.end())
        return fault("the call's message does not name the byte body that came with it");
    std::optional<Bytes> decoded;
    if (announced != message.end()) {
        if (!announced->is_number_unsigned())
            return fault("the call's message gives no size for its byte body");
        if (!body)
            return fault("the call's byte body did not arrive");
        if (!*body)
            return fault("the call's byte body did not arrive: " + body->error());
        auto const size = announced->get<std::uint64_t>();
        if ((*body)->size() != size)
            return fault(fmt::format("the call's byte body has {} bytes, not the {} its message announces", (*body)->size(), size));
        decoded = std::move(**body);
    } else if (split || bytes != message.end()) {
        decoded = split ? decode_base64(split->base64)
            : bytes->is_string() ? decode_base64(bytes->get_ref<std::string const&>())
                                 : std::nullopt;
        // Tests whether decoding succeeded, not whether there are bytes: an empty "bytes" string
        // gives an empty body, which is accepted.
        if (!decoded)
            return fault("the call's byte body is not valid base64");
    }
    if (decoded) {
        // With "bytesKey" the body is one argument beside the others; without, it is the
        // call's whole payload.
        auto key = message.find("bytesKey");
        if (key == message.end()) {
            call.payload = std::move(*decoded);
        } else {
            auto* arguments = std::get_if<Json>(&call.payload);
            if (!key->is_string() || arguments == nullptr || !arguments->is_object())
                return fault("the call's byte body names no argument of an object payload");
            (*arguments)[key->get<std::string>()] = Json::binary(std::move(*decoded));
        }
    }

    auto text_key = message.find("textKey");
    if (cut == std::string_view::npos) {
        if (text_key != message.end())
            return fault("the call's message names a text argument but carries none");
        return call;
    }
    if (text_key == message.end() || !text_key->is_string())
        return fault("the call's message carries a text after its header but names no argument for it");
    auto* arguments = std::get_if<Json>(&call.payload);
    if (arguments == nullptr || !arguments->is_object())
        return fault("the call's text names no argument of an object payload");
    auto const& name = text_key->get_ref<std::string const&>();
    // Bytes placed above are in the object by now, so a "textKey" equal to "bytesKey" is caught
    // here as well.
    if (arguments->contains(name))
        return fault(fmt::format("the call's message names the argument {} twice", to_json_text(Json(name))));
    auto value = text.substr(cut + 1);
    // The text did not pass the JSON reader, so its encoding is checked here. Further newlines
    // belong to it, and a header that ends in its newline gives an empty text.
    if (!is_valid_utf8(value))
        return fault("the call's text argument is not valid UTF-8");
    (*arguments)[name] = std::string(value);
    return call;
}

} // namespace runtime
