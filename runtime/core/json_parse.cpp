#include "runtime/json.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <algorithm>
#include <unordered_map>

// The one parser for text from outside. It builds the value itself from the JSON library's
// event stream, which does not recurse, so that depth is checked before any nesting exists
// and repeated keys can be kept aside as they are met.

namespace runtime {

namespace {

// The library's messages begin with a bracketed exception id, which says nothing to a
// reader, and quote the token read so far, which may be the whole of a long string: that
// is cut to a readable length.
std::string without_exception_id(std::string_view message)
{
    if (auto end = message.find("] "); !message.empty() && message.front() == '[' && end != std::string_view::npos)
        message.remove_prefix(end + 2);
    constexpr std::string_view mark = "last read: '";
    auto token = message.find(mark);
    if (token == std::string_view::npos)
        return std::string(message);
    token += mark.size();
    auto tail = message.rfind("'; expected");
    if (tail == std::string_view::npos || tail < token)
        tail = message.ends_with('\'') ? message.size() - 1 : message.size();
    if (tail - token <= max_quoted_bytes)
        return std::string(message);
    auto keep = token + max_quoted_bytes;
    while (keep > token && (static_cast<unsigned char>(message[keep]) & 0xc0) == 0x80)
        --keep;
    return fmt::format("{}...{}", message.substr(0, keep), message.substr(tail));
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escaped_unit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = hex_value(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every unpaired surrogate escape inside a string replaced by "\ufffd".
std::string replace_lone_surrogates(std::string_view text)
{
    std::string out;
    bool changed = false;
    bool in_string = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\')
            continue;
        long unit = escaped_unit(text, i);
        if (unit < 0) {
            ++i; // a two-character escape such as \\ or \"
            continue;
        }
        bool paired = is_high(unit) && is_low(escaped_unit(text, i + 6));
        if (paired) {
            i += 11;
            continue;
        }
        if (is_high(unit) || is_low(unit)) {
            out.append(text.substr(copied, i - copied));
            out += "\\ufffd";
            copied = i + 6;
            changed = true;
        }
        i += 5;
    }
    if (!changed)
        return std::string(text);
    out.append(text.substr(copied));
    return out;
}

class DocumentBuilder {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit DocumentBuilder(DepthBound bound)
        : m_bound(bound)
    {
    }

    JsonDocument document;
    std::string error;

    bool null() { return value(Json(nullptr)); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, string_t const&) { return value(Json(v)); }
    bool string(string_t& v) { return value(Json(std::move(v))); }
    bool binary(binary_t& v) { return value(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }

    bool key(string_t& key)
    {
        auto& frame = m_stack.back();
        auto [known, added] = frame.places.try_emplace(key, members_of(frame).size());
        frame.repeat_of = added ? no_place : known->second;
        if (!added) {
            if (!document.first_repeated_key)
                document.first_repeated_key = key;
            if (!frame.repeats)
                start_repeating(frame);
        }
        frame.key = std::move(key);
        return true;
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& ex)
    {
        error = without_exception_id(ex.what());
        return false;
    }

private:
    static constexpr std::size_t no_place = static_cast<std::size_t>(-1);

    struct Frame {
        Json* node { nullptr };
        std::string key; // objects: the member being read
        // Objects: the place of every key so far, so that neither a repeat nor a new key
        // costs a walk over the members.
        std::unordered_map<std::string, std::size_t> places;
        std::size_t repeat_of { no_place }; // the place of the key being read, when it repeats
        JsonMembers* repeats { nullptr };   // set once the object repeats a key
        std::vector<std::size_t> latest;    // then: per place, its member in *repeats
    };

    static Json::object_t& members_of(Frame& frame) { return *frame.node->get_ptr<Json::object_t*>(); }

    void start_repeating(Frame& frame)
    {
        auto& members = members_of(frame);
        frame.repeats = &document.repeated[&members];
        frame.repeats->reserve(members.size() + 1);
        frame.latest.reserve(members.size() + 1);
        for (std::size_t place = 0; place < members.size(); ++place) {
            frame.repeats->push_back({ std::next(members.begin(), static_cast<std::ptrdiff_t>(place))->first, place, {} });
            frame.latest.push_back(place);
        }
    }

    // Puts `v` in the open container (or makes it the document) and gives its place.
    Json* place(Json v)
    {
        if (m_stack.empty()) {
            document.value = std::move(v);
            return &document.value;
        }
        auto& frame = m_stack.back();
        if (frame.node->is_array()) {
            frame.node->push_back(std::move(v));
            return &frame.node->back();
        }
        auto& members = members_of(frame);
        if (frame.repeat_of == no_place) {
            auto place = members.size();
            members.emplace_back(frame.key, std::move(v));
            if (frame.repeats) {
                frame.repeats->push_back({ std::move(frame.key), place, {} });
                frame.latest.push_back(frame.repeats->size() - 1);
            }
            return &members.back().second;
        }
        // The later value takes the place; the earlier one moves aside, where readers that
        // refuse repeats find it.
        auto& slot = std::next(members.begin(), static_cast<std::ptrdiff_t>(frame.repeat_of))->second;
        (*frame.repeats)[frame.latest[frame.repeat_of]].replaced = std::move(slot);
        slot = std::move(v);
        frame.repeats->push_back({ std::move(frame.key), frame.repeat_of, {} });
        frame.latest[frame.repeat_of] = frame.repeats->size() - 1;
        return &slot;
    }

    bool value(Json v)
    {
        place(std::move(v));
        return true;
    }

    bool open(Json container)
    {
        if (m_stack.size() >= m_bound.levels) {
            error = m_bound.refusal.empty() ? fmt::format("JSON nested deeper than {} levels", m_bound.levels)
                                            : std::string(m_bound.refusal);
            return false;
        }
        Frame frame;
        frame.node = place(std::move(container));
        m_stack.push_back(std::move(frame));
        return true;
    }

    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    DepthBound m_bound;
    std::vector<Frame> m_stack;
};

// The lexer takes a NUL byte for the end of the text, so a value followed by one parses;
// anything after the value is refused alike. Within a value a NUL already fails to parse.
std::string nul_after_value(std::string_view text, std::size_t at)
{
    auto line_start = text.rfind('\n', at);
    auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    auto column = line_start == std::string_view::npos ? at + 1 : at - line_start;
    return fmt::format("parse error at line {}, column {}: syntax error while parsing value - unexpected NUL byte; "
                       "expected end of input",
        line, column);
}

} // namespace

Result<JsonDocument> parse_json_document(std::string_view text, LoneSurrogates surrogates, DepthBound bound)
{
    std::string replaced;
    if (surrogates == LoneSurrogates::Replace) {
        replaced = replace_lone_surrogates(text);
        text = replaced;
    }
    // No reader may take deeper text than the program's bound.
    bound.levels = std::min(bound.levels, max_json_depth);
    DocumentBuilder builder(bound);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &builder))
            return fail(builder.error.empty() ? std::string("parse error") : builder.error);
    } catch (std::exception const& error) {
        return fail(without_exception_id(error.what()));
    }
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return fail(nul_after_value(text, nul));
    return std::move(builder.document);
}

Result<Json> parse_json(std::string_view text, LoneSurrogates surrogates, DepthBound bound)
{
    auto document = TRY(parse_json_document(text, surrogates, bound));
    return std::move(document.value);
}

JsonMembers const* repeats_of(JsonRepeats const& repeated, Json const& object)
{
    auto const* members = object.get_ptr<Json::object_t const*>();
    if (members == nullptr || repeated.empty())
        return nullptr;
    auto found = repeated.find(members);
    if (found == repeated.end())
        return nullptr;
    // An entry is only ever looked up for the object it was made for; one that does not fit
    // it (its object gone and the address reused) is not taken.
    for (auto const& member : found->second) {
        if (!member.replaced && (member.place >= members->size()
                || std::next(members->begin(), static_cast<std::ptrdiff_t>(member.place))->first != member.key))
            return nullptr;
    }
    return &found->second;
}

Json const& member_value(Json const& object, RepeatedMember const& member)
{
    if (member.replaced)
        return *member.replaced;
    auto const& members = *object.get_ptr<Json::object_t const*>();
    return std::next(members.begin(), static_cast<std::ptrdiff_t>(member.place))->second;
}

void keep_repeats_inside(JsonRepeats& repeated, Json const& value)
{
    if (repeated.empty())
        return;
    JsonRepeats inside;
    std::vector<Json const*> pending { &value };
    while (!pending.empty() && !repeated.empty()) {
        auto const* next = pending.back();
        pending.pop_back();
        if (next->is_object()) {
            if (auto found = repeated.find(next->get_ptr<Json::object_t const*>()); found != repeated.end())
                inside.insert(repeated.extract(found));
        }
        if (next->is_structured())
            for (auto const& child : *next)
                if (child.is_structured())
                    pending.push_back(&child);
    }
    repeated = std::move(inside);
}

} // namespace runtime
