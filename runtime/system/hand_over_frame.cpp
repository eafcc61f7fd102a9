/*
 * Packs a command line and working directory into a length-prefixed JSON frame, and reads one
 * back. The reader collects the header and then the body over as many calls as the bytes take, and
 * passes a whole body to the parser, which checks its depth before parsing and its shape after. A
 * failed check on the way in ends in a final invalid state with a reason.
 */
#include "system/hand_over_frame.hpp"

#include "runtime/json.hpp"

#include <fmt/format.h>

namespace runtime::system {

namespace {

constexpr std::size_t header_size = 4;

// The body is an object holding an array: anything nested deeper is not a hand-over, and
// is refused before the JSON parser builds (and later copies) a value of that depth.
constexpr int max_nesting = 2;

// Counts open brackets outside strings and stops at the first one past the limit. With a limit of
// 2, {"argv": ["[["]} reaches 2 and passes, while {"argv": [[ is refused at its third bracket.
// Brackets are not matched by kind; malformed text is left to the parser.
bool nested_deeper_than(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so \" stays inside the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

} // namespace

Result<std::string> encode_hand_over(HandOver const& hand_over)
{
    Json message = Json::object();
    message["argv"] = hand_over.argv;
    message["cwd"] = hand_over.cwd;
    auto body = to_json_text(message);
    if (body.size() > max_hand_over_size)
        return fail("the command line is too long to hand over");
    auto size = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(header_size + body.size());
    // Most significant byte first: a body of 300 bytes gives 00 00 01 2c.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<char>((size >> shift) & 0xff));
    frame += body;
    return frame;
}

Result<HandOver> parse_hand_over(std::string_view body)
{
    if (nested_deeper_than(body, max_nesting))
        return fail("nested too deeply");
    auto message = parse_json(body);
    if (!message)
        return fail(message.error());
    if (!message->is_object())
        return fail("not an object");
    auto argv = message->find("argv");
    auto cwd = message->find("cwd");
    if (argv == message->end() || !argv->is_array())
        return fail("no argument list");
    if (cwd == message->end() || !cwd->is_string())
        return fail("no working directory");
    HandOver hand_over;
    for (auto const& argument : *argv) {
        if (!argument.is_string())
            return fail("an argument that is not a string");
        hand_over.argv.push_back(argument.get<std::string>());
    }
    hand_over.cwd = cwd->get<std::string>();
    return hand_over;
}

// The first reason stays, because feed() returns early once the state is Invalid.
HandOverReader::State HandOverReader::refuse(std::string reason)
{
    m_error = std::move(reason);
    m_state = State::Invalid;
    return m_state;
}

HandOverReader::State HandOverReader::feed(std::string_view bytes)
{
    if (m_state == State::Invalid)
        return m_state;
    if (m_state == State::Complete)
        return bytes.empty() ? m_state : refuse("bytes after the frame");

    if (m_header.size() < header_size) {
        // A piece may end inside the header, so only the missing bytes are taken and the rest is
        // left for the body.
        auto wanted = std::min(header_size - m_header.size(), bytes.size());
        m_header.append(bytes.substr(0, wanted));
        bytes.remove_prefix(wanted);
        if (m_header.size() < header_size)
            return m_state;
        m_size = 0;
        // Where char is signed, a byte of 0x80 or more would set the upper bits of the size
        // without the cast.
        for (char c : m_header)
            m_size = (m_size << 8) | static_cast<unsigned char>(c);
        // Checked before the reserve below, so an announced length cannot claim more than 1 MiB.
        if (m_size > max_hand_over_size)
            return refuse(fmt::format("a frame of {} bytes", m_size));
        m_body.reserve(m_size);
    }

    auto wanted = std::min<std::size_t>(m_size - m_body.size(), bytes.size());
    m_body.append(bytes.substr(0, wanted));
    bytes.remove_prefix(wanted);
    if (m_body.size() < m_size)
        return m_state;
    if (!bytes.empty())
        return refuse("bytes after the frame");

    auto hand_over = parse_hand_over(m_body);
    if (!hand_over)
        return refuse(hand_over.error());
    m_hand_over = std::move(*hand_over);
    m_body.clear();
    m_state = State::Complete;
    return m_state;
}

} // namespace runtime::system
