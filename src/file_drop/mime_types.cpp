/*
 * Finds a MIME type by lower-casing the text after a name's last dot and searching a fixed table
 * for it. Lower-casing decodes strict UTF-8, maps each character and encodes it again, so an
 * extension that is not valid UTF-8 has no type. mime_type_for_name turns a miss into the
 * octet-stream type, while mime_type_for_extension leaves it to the caller. The views returned
 * point at constants and stay valid for the whole run.
 */
#include "file_drop/mime_types.hpp"

#include <cwctype>
#include <locale.h>
#include <optional>
#include <string>
#include <utility>
#include <wctype.h>

namespace velk::file_drop {

namespace {

// Keys must be lower case and without the dot: they are compared byte for byte with the lowered
// extension, so "PDF" as a key would never match.
constexpr std::pair<std::string_view, std::string_view> table[] {
    { "pdf", "application/pdf" },
    { "doc", "application/msword" },
    { "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
    { "xls", "application/vnd.ms-excel" },
    { "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
    { "ppt", "application/vnd.ms-powerpoint" },
    { "pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation" },
    { "odt", "application/vnd.oasis.opendocument.text" },
    { "ods", "application/vnd.oasis.opendocument.spreadsheet" },
    { "odp", "application/vnd.oasis.opendocument.presentation" },
    { "txt", "text/plain" },
    { "csv", "text/csv" },
    { "rtf", "application/rtf" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "png", "image/png" },
    { "gif", "image/gif" },
    { "bmp", "image/bmp" },
    { "svg", "image/svg+xml" },
    { "webp", "image/webp" },
    { "tif", "image/tiff" },
    { "tiff", "image/tiff" },
    { "ico", "image/x-icon" },
    { "zip", "application/zip" },
    { "rar", "application/vnd.rar" },
    { "7z", "application/x-7z-compressed" },
    { "tar", "application/x-tar" },
    { "gz", "application/gzip" },
    { "json", "application/json" },
    { "xml", "application/xml" },
    { "yaml", "application/x-yaml" },
    { "yml", "application/x-yaml" },
    { "mp3", "audio/mpeg" },
    { "wav", "audio/wav" },
    { "ogg", "audio/ogg" },
    { "mp4", "video/mp4" },
    { "avi", "video/x-msvideo" },
    { "mov", "video/quicktime" },
    { "wmv", "video/x-ms-wmv" },
    { "eml", "message/rfc822" },
    { "msg", "application/vnd.ms-outlook" },
};

constexpr std::string_view octet_stream = "application/octet-stream";

// Decodes one UTF-8 character at `at`; none for a malformed sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at)
{
    // The caller must keep `at` below the text's size. The cast matters because a signed char
    // would make bytes from 0x80 up negative.
    auto lead = static_cast<unsigned char>(text[at]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte such as 0x80 fits no pattern and gives 0.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return std::nullopt;
    // The mask drops the length marker: for two bytes 0x7F >> 2 is 0x1F, which leaves 3 of 0xC3.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[at + i]);
        if ((byte & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (byte & 0x3F);
    }
    // Indexed by length, the lowest code that needs that many bytes. It refuses overlong forms:
    // 0xC0 0xAF decodes to 0x2F, below 0x80.
    static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    // Moves only on success, so after a failure `at` still marks the bad sequence.
    at += length;
    return code;
}

// The reverse of next_code_point: 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, that is 0xC3 0xA9. It
// does not check the code it is given.
void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Unicode lower case, independent of the user's locale; none for text that is not UTF-8.
std::optional<std::string> lower_case(std::string_view text)
{
    // Made once and kept for the life of the process. If the system lacks this locale the handle
    // is null, and the lowering below falls back to the process's current C locale.
    static locale_t const unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string out;
    // The loop has no step of its own because next_code_point advances `at`.
    for (std::size_t at = 0; at < text.size();) {
        auto code = next_code_point(text, at);
        if (!code)
            return std::nullopt;
        if (*code == 0x130) { // the one letter whose lower case is two characters: i and a dot above
            out += "i\xcc\x87";
            continue;
        }
        auto lowered = unicode ? towlower_l(static_cast<wint_t>(*code), unicode) : std::towlower(static_cast<wint_t>(*code));
        append_utf8(out, static_cast<char32_t>(lowered));
    }
    return out;
}

} // namespace

std::optional<std::string_view> mime_type_for_extension(std::string_view extension)
{
    auto lower = lower_case(extension);
    if (!lower)
        return std::nullopt;
    for (auto const& [known, type] : table)
        if (known == *lower)
            return type;
    return std::nullopt;
}

std::string_view mime_type_for_name(std::string_view name)
{
    auto dot = name.rfind('.');
    // In ".." the last dot is at 1, so the leading-dot test misses it and the name needs its own.
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return octet_stream;
    // Only the last extension counts: "a.tar.gz" is looked up as "gz". A name ending in a dot
    // gives an empty extension, which matches no entry.
    return mime_type_for_extension(name.substr(dot + 1)).value_or(octet_stream);
}

} // namespace velk::file_drop
