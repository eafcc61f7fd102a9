#include "runtime/json.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <unordered_set>

// The one parser for text from outside. It builds the value itself from the JSON library's
// event stream, which does not recurse, so that depth is checked before any nesting exists
// and repeated keys can be kept aside as they are met.

namespace runtime {

namespace {

// The library's messages begin with a bracketed exception id, which says nothing to a reader.
std::string without_exception_id(std::string_view message)
{
    if (auto end = message.find("] "); !message.empty() && message.front() == '[' && end != std::string_view::npos)
        message.remove_prefix(end + 2);
    return std::string(message);
}

std::string escape_pointer_segment(std::string_view segment)
{
    std::string out;
    out.reserve(segment.size());
    for (char c : segment) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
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
        frame.key_is_new = frame.keys.insert(key).second;
        if (!frame.repeating && !frame.key_is_new) {
            // The first repeat: what the object holds so far is still whole.
            frame.repeating = true;
            frame.pointer = current_pointer();
            auto& members = document.repeated[frame.pointer];
            for (auto const& [name, member] : frame.node->items())
                members.emplace_back(name, member);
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
    struct Frame {
        Json* node { nullptr };
        std::string segment; // this container's key or index in its parent
        std::string key;     // objects: the member being read
        bool key_is_new { true };
        // Objects: the keys so far, so that neither a repeat nor a new key costs a walk
        // over the members.
        std::unordered_set<std::string> keys;
        bool repeating { false };
        std::string pointer; // set once repeating
    };

    std::string current_pointer() const
    {
        std::string pointer;
        for (std::size_t i = 1; i < m_stack.size(); ++i) {
            pointer += '/';
            pointer += m_stack[i].segment;
        }
        return pointer;
    }

    // Puts `v` in the open container (or makes it the document) and gives its place.
    Json* place(Json v, std::string* segment)
    {
        if (m_stack.empty()) {
            document.value = std::move(v);
            return &document.value;
        }
        auto& frame = m_stack.back();
        if (frame.node->is_array()) {
            if (segment)
                *segment = std::to_string(frame.node->size());
            frame.node->push_back(std::move(v));
            return &frame.node->back();
        }
        if (segment)
            *segment = escape_pointer_segment(frame.key);
        auto& members = *frame.node->get_ptr<Json::object_t*>();
        if (frame.key_is_new) {
            members.emplace_back(frame.key, std::move(v));
            return &members.back().second;
        }
        auto& slot = members[frame.key];
        slot = std::move(v);
        return &slot;
    }

    // A member of an object that repeats a key is kept aside too, once it is complete.
    void member_done(Json const& member)
    {
        if (m_stack.empty())
            return;
        auto const& parent = m_stack.back();
        if (parent.repeating)
            document.repeated[parent.pointer].emplace_back(parent.key, member);
    }

    bool value(Json v)
    {
        auto* placed = place(std::move(v), nullptr);
        member_done(*placed);
        return true;
    }

    bool open(Json container)
    {
        if (m_stack.size() >= max_json_depth) {
            error = fmt::format("JSON nested deeper than {} levels", max_json_depth);
            return false;
        }
        Frame frame;
        frame.node = place(std::move(container), &frame.segment);
        m_stack.push_back(std::move(frame));
        return true;
    }

    bool close()
    {
        Json const* closed = m_stack.back().node;
        m_stack.pop_back();
        member_done(*closed);
        return true;
    }

    std::vector<Frame> m_stack;
};

} // namespace

Result<JsonDocument> parse_json_document(std::string_view text, LoneSurrogates surrogates)
{
    std::string replaced;
    if (surrogates == LoneSurrogates::Replace) {
        replaced = replace_lone_surrogates(text);
        text = replaced;
    }
    DocumentBuilder builder;
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &builder))
            return fail(builder.error.empty() ? std::string("parse error") : builder.error);
    } catch (std::exception const& error) {
        return fail(without_exception_id(error.what()));
    }
    return std::move(builder.document);
}

Result<Json> parse_json(std::string_view text, LoneSurrogates surrogates)
{
    auto document = TRY(parse_json_document(text, surrogates));
    return std::move(document.value);
}

std::string json_member_pointer(std::string_view object_pointer, std::string_view key)
{
    return std::string(object_pointer) + "/" + escape_pointer_segment(key);
}

} // namespace runtime
