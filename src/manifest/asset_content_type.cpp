/*
 * Chooses a content type from a file's leading bytes or, failing that, from the ending of the
 * requested path. asset_content_type sniffs first, and the order inside is fixed: the signature
 * table, RIFF containers, the bitmap check, then markup, with the first match winning. An empty
 * optional from one stage hands the bytes on to the next. The returned views refer to string
 * literals, so they outlive the bytes examined.
 */
#include "manifest/asset_content_type.hpp"

#include <array>
#include <cctype>

namespace velk::manifest {

namespace {

using namespace std::string_view_literals;

struct Signature {
    std::size_t offset;
    // Written with the sv suffix because several values contain zero bytes: "II*\x00"sv has length
    // 4, where a plain literal would stop at the zero and compare only three bytes.
    std::string_view magic;
    std::string_view type;
};

// Binary formats first; the text formats (HTML, XML) are matched after them.
constexpr std::array signatures {
    Signature { 0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv },
    Signature { 0, "\xff\xd8\xff"sv, "image/jpeg"sv },
    Signature { 0, "GIF87a"sv, "image/gif"sv },
    Signature { 0, "GIF89a"sv, "image/gif"sv },
    Signature { 0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv },
    Signature { 0, "II*\x00"sv, "image/tiff"sv },
    Signature { 0, "MM\x00*"sv, "image/tiff"sv },
    Signature { 0, "wOFF"sv, "application/font-woff"sv },
    Signature { 0, "wOF2"sv, "application/font-woff"sv },
    Signature { 0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"sv },
    Signature { 0, "OTTO"sv, "application/font-sfnt"sv },
    Signature { 0, "ID3"sv, "audio/mpeg"sv },
    Signature { 0, "OggS"sv, "audio/ogg"sv },
    Signature { 0, "fLaC"sv, "audio/x-flac"sv },
    Signature { 4, "ftyp"sv, "video/mp4"sv },
    Signature { 0, "\x1a\x45\xdf\xa3"sv, "video/webm"sv },
    Signature { 0, "PK\x03\x04"sv, "application/zip"sv },
    Signature { 0, "\x1f\x8b"sv, "application/gzip"sv },
    Signature { 0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"sv },
    Signature { 0, "%PDF-"sv, "application/pdf"sv },
    Signature { 0, "\x00" "asm"sv, "application/wasm"sv },
    Signature { 0, "\x7f" "ELF"sv, "application/x-executable"sv },
    Signature { 0, "MZ"sv, "application/vnd.microsoft.portable-executable"sv },
};

// Tags by which an HTML document may begin, matched case-insensitively after leading
// white space and followed by a blank or ">".
constexpr std::array html_openers {
    "<!doctype html"sv, "<html"sv, "<head"sv, "<script"sv, "<iframe"sv, "<h1"sv, "<div"sv, "<font"sv,
    "<table"sv, "<a"sv, "<style"sv, "<title"sv, "<b"sv, "<body"sv, "<br"sv, "<p"sv, "<!--"sv,
};

bool has_at(std::string_view bytes, std::size_t offset, std::string_view magic)
{
    // The size test comes first so that substr never gets an offset past the end, which would
    // throw. "ftyp" at offset 4 needs at least 8 bytes; shorter input does not match.
    return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// Only the text is lowered, so the prefix must already be in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The cast matters: tolower is undefined for most negative values, which bytes from 0x80
        // up become where char is signed.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// RIFF containers name their format at offset 8.
std::optional<std::string_view> sniff_riff(std::string_view bytes)
{
    if (!has_at(bytes, 0, "RIFF"))
        return std::nullopt;
    // Bytes 4 to 7 hold the container's size, which varies from file to file, so they are not
    // compared.
    if (has_at(bytes, 8, "WEBP"))
        return "image/webp";
    if (has_at(bytes, 8, "WAVE"))
        return "audio/x-wav";
    if (has_at(bytes, 8, "AVI "))
        return "video/x-msvideo";
    return std::nullopt;
}

// "BM" alone is too common a start of text; a bitmap's header also has four reserved
// zero bytes at offset 6.
bool is_bitmap(std::string_view bytes)
{
    // Without the sv suffix the zeros would become an empty view, which matches in any file this
    // long, and the test of the reserved bytes would have no effect.
    return bytes.size() >= 14 && has_at(bytes, 0, "BM") && has_at(bytes, 6, "\0\0\0\0"sv);
}

std::optional<std::string_view> sniff_markup(std::string_view bytes)
{
    auto text = bytes;
    // The UTF-8 byte order mark goes before the white space is skipped, since it stands at the
    // very start.
    if (text.starts_with("\xef\xbb\xbf"))
        text.remove_prefix(3);
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r' || text[0] == '\f'))
        text.remove_prefix(1);
    for (auto opener : html_openers) {
        // The byte after the opener keeps short tags from matching longer ones: "<body>" fails on
        // "<b" because "o" follows, and matches at "<body". Text that ends right after the opener
        // does not count.
        if (starts_with_nocase(text, opener) && text.size() > opener.size()
            && (text[opener.size()] == ' ' || text[opener.size()] == '>'))
            return "text/html";
    }
    if (text.starts_with("<?xml"))
        return "text/xml";
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> sniff_content_type(std::string_view bytes)
{
    for (auto const& signature : signatures) {
        if (has_at(bytes, signature.offset, signature.magic))
            return signature.type;
    }
    if (auto riff = sniff_riff(bytes))
        return riff;
    if (is_bitmap(bytes))
        return "image/bmp";
    return sniff_markup(bytes);
}

std::string_view content_type_by_extension(std::string_view path)
{
    // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension
    // although its folder contains one.
    auto const name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    auto const ext = name.substr(dot + 1);

    struct Mapping {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr std::array mappings {
        Mapping { "css", "text/css" }, Mapping { "less", "text/css" }, Mapping { "sass", "text/css" },
        Mapping { "styl", "text/css" }, Mapping { "csv", "text/csv" }, Mapping { "html", "text/html" },
        Mapping { "ico", "image/vnd.microsoft.icon" }, Mapping { "js", "text/javascript" },
        Mapping { "mjs", "text/javascript" }, Mapping { "json", "application/json" },
        Mapping { "jsonld", "application/ld+json" }, Mapping { "mp4", "video/mp4" },
        Mapping { "bin", "application/octet-stream" }, Mapping { "rtf", "application/rtf" },
        Mapping { "svg", "image/svg+xml" }, Mapping { "txt", "text/plain" },
    };
    for (auto const& mapping : mappings) {
        if (mapping.ext == ext)
            return mapping.type;
    }
    return "text/html";
}

std::string asset_content_type(std::string_view request_path, std::string_view bytes)
{
    if (!request_path.ends_with(".svg")) {
        auto sniffed = sniff_content_type(bytes);
        if (sniffed && *sniffed != "text/plain")
            return std::string(*sniffed);
    }
    // Style sheets and scripts have no entry among the signatures, so a file such as "app.css"
    // normally gets its type here.
    return std::string(content_type_by_extension(request_path));
}

} // namespace velk::manifest
