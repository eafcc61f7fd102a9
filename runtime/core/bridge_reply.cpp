/*
 * Writes the answer to a call in one of two forms, as JSON or as a header line with the raw text
 * after it, and reads both back into one object with its result in "value".
 */
#include "core/bridge_reply.hpp"

#include "runtime/utf8.hpp"

#include <fmt/format.h>

namespace runtime {

std::string reply_text(std::uint64_t id, bool ok, Json const& value)
{
    if (value.is_string()) {
        auto const& text = value.get_ref<std::string const&>();
        if (text.find('\0') == std::string::npos && is_valid_utf8(text)) {
            auto out = fmt::format(R"({{"kind":"reply","id":{},"ok":{},"text":true}})", id, ok);
            out.reserve(out.size() + 1 + text.size());
            out += '\n';
            out += text;
            return out;
        }
    }
    return fmt::format(R"({{"kind":"reply","id":{},"ok":{},"value":{}}})", id, ok, to_json_text(value));
}

std::optional<Json> read_page_message(std::string_view text)
{
    auto const cut = text.find('\n');
    auto message = parse_json(text.substr(0, cut));
    if (!message || !message->is_object())
        return std::nullopt;
    // Only a header with "text":true may have a second part. The flag is erased afterwards, so
    // that a caller sees no difference between the two forms.
    if (cut != std::string_view::npos) {
        if (message->value("text", false) != true)
            return std::nullopt;
        (*message)["value"] = std::string(text.substr(cut + 1));
        message->erase("text");
    }
    return std::move(*message);
}

} // namespace runtime
