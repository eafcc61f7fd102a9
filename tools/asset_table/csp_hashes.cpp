/*
 * Finds the scripts written into a page's HTML and turns script bytes into CSP hash sources.
 * inline_scripts searches a lowercased copy but cuts its results from the original, because the
 * hash must cover the exact bytes; the returned views are valid only as long as the caller's html.
 */
#include "csp_hashes.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace velk::asset_tool {

namespace {

// Maps byte for byte, so the result has the same length and an offset found in it also fits the
// original text.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// True when the opening tag's attribute text names a src attribute.
bool has_src_attribute(std::string_view attributes)
{
    auto const text = lower(attributes);
    // Looks at each occurrence in turn: "data-src=" fails because '-' precedes it, "srcset="
    // because 's' follows it, while "src = x" counts.
    for (std::size_t at = text.find("src"); at != std::string::npos; at = text.find("src", at + 1)) {
        bool const starts_word = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1]));
        auto after = at + 3;
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
            ++after;
        if (starts_word && after < text.size() && text[after] == '=')
            return true;
    }
    return false;
}

} // namespace

runtime::Result<std::string> sha256_source(std::string_view bytes)
{
    if (sodium_init() < 0)
        return runtime::fail("libsodium does not initialise");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    // The length includes the terminating zero: 32 digest bytes become 44 characters, so the array
    // holds 45.
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(encoded) + "'";
}

std::vector<std::string_view> inline_scripts(std::string_view html)
{
    std::vector<std::string_view> scripts;
    auto const text = lower(html);
    std::size_t at = 0;
    while ((at = text.find("<script", at)) != std::string::npos) {
        auto const name_end = at + 7;
        // "<scripts>" or "<script-x>" are other elements.
        if (name_end < text.size() && !std::isspace(static_cast<unsigned char>(text[name_end])) && text[name_end] != '>') {
            at = name_end;
            continue;
        }
        auto const open_end = text.find('>', name_end);
        if (open_end == std::string::npos)
            break;
        auto const close = text.find("</script", open_end + 1);
        if (close == std::string::npos)
            break;
        // For "<script>a()</script>", open_end is 7 and close is 11, which gives the 3 characters
        // from offset 8, "a()".
        if (!has_src_attribute(std::string_view(text).substr(name_end, open_end - name_end)))
            scripts.push_back(html.substr(open_end + 1, close - open_end - 1));
        at = close + 8;
    }
    return scripts;
}

} // namespace velk::asset_tool
