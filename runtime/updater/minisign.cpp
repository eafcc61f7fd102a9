/*
 * Reads minisign public keys and signatures and checks Ed25519 signatures with libsodium. Both
 * parsers take a file as text or wrapped in base64, split it into lines and decode fixed-size
 * binary records from them; the key parser also takes a bare key line. verify puts the parsed key
 * and signature together with the data, and returns the trusted comment only once the data's
 * signature and the comment's own signature both hold.
 */
#include "updater/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace runtime::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Key and signature files are a few hundred bytes; anything far larger is not one.
constexpr std::size_t max_text_size = 8192;

Result<> ready()
{
    // sodium_init returns 1 when it has run already, so only a negative value is a failure and
    // each entry point may call this again.
    if (::sodium_init() < 0)
        return fail("The cryptography library could not be initialised");
    return {};
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    // Room for 3 bytes per 4 characters plus one spare group: a key line of 56 characters gets 45
    // bytes, of which 42 are used.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    char const* end = nullptr;
    // With end passed, libsodium stops at the first foreign character and still reports success,
    // so end must be compared with the text's end. No characters are ignored, so a line break in
    // the text makes it fail.
    if (::sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The file's lines without line ends; blank lines at the end are dropped.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // The views point into text, which must outlive them. "a\r\nb\n\n" gives "a" and "b"; a blank
    // line in the middle stays and counts as a line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// A file handed over in base64 (the build setting, the manifest's signature member).
std::optional<std::string> unwrap_base64_file(std::string_view text)
{
    if (text.starts_with(untrusted_prefix))
        return std::string(text);
    auto bytes = decode_base64(text);
    if (!bytes)
        return std::nullopt;
    std::string decoded(bytes->begin(), bytes->end());
    if (!decoded.starts_with(untrusted_prefix))
        return std::nullopt;
    return decoded;
}

Result<MinisignKey> parse_key_line(std::string_view line)
{
    auto bytes = decode_base64(line);
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42; the offsets 2 and 10 below follow
    // from this layout.
    if (!bytes || bytes->size() != 2 + 8 + 32)
        return fail("The public key is not a minisign key: its key line does not decode to a key");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return fail("The public key is not an Ed25519 minisign key");
    MinisignKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.public_key.begin());
    return key;
}

} // namespace

std::string key_id_text(KeyId const& id)
{
    std::string text;
    // The id is shown from its last byte to its first: 01 02 03 04 05 06 07 08 gives
    // 0807060504030201.
    for (auto it = id.rbegin(); it != id.rend(); ++it)
        text += fmt::format("{:02X}", *it);
    return text;
}

Result<MinisignKey> parse_public_key(std::string_view text)
{
    // decode_base64 takes no white space, and a trailing line break would also make the one-line
    // test below miss a bare key.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    if (text.empty())
        return fail("No public key is set");
    if (text.size() > max_text_size)
        return fail("The public key is not a minisign key: it is too long");
    TRY_VOID(ready());
    // A single line can be a bare key or a whole file in base64, so a failed first try is no error
    // yet; the text goes on to unwrap_base64_file.
    if (text.find('\n') == std::string_view::npos && !text.starts_with(untrusted_prefix)) {
        // A bare key line is 56 characters; the key file in base64 is longer.
        if (auto key = parse_key_line(text); key)
            return key;
    }
    auto file = unwrap_base64_file(text);
    if (!file)
        return fail("The public key is not a minisign key: expected a key file, in base64 or as text");
    auto lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return fail("The public key is not a minisign key: expected a comment line and a key line");
    return parse_key_line(lines[1]);
}

Result<MinisignSignature> parse_signature(std::string_view text)
{
    if (text.size() > max_text_size)
        return fail("The signature is not a minisign signature: it is too long");
    TRY_VOID(ready());
    auto file = unwrap_base64_file(text);
    if (!file)
        return fail("The signature is not a minisign signature: expected a signature file, in base64 or as text");
    auto lines = lines_of(*file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fail("The signature is not a minisign signature: expected four lines with an untrusted and a trusted "
                    "comment");

    MinisignSignature signature;
    auto main = decode_base64(lines[1]);
    if (!main || main->size() != 2 + 8 + 64)
        return fail("The signature is not a minisign signature: its signature line does not decode");
    // The second letter's case chooses what was signed: "Ed" the file itself, "ED" its BLAKE2b
    // hash.
    if ((*main)[0] == 'E' && (*main)[1] == 'd')
        signature.form = SignatureForm::Legacy;
    else if ((*main)[0] == 'E' && (*main)[1] == 'D')
        signature.form = SignatureForm::Prehashed;
    else
        return fail("The signature uses an algorithm other than Ed25519");
    std::copy_n(main->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(main->begin() + 10, 64, signature.signature.begin());

    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64)
        return fail("The signature is not a minisign signature: its trusted comment's signature does not decode");
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

Result<std::string> verify(MinisignKey const& key, MinisignSignature const& signature,
    std::span<std::uint8_t const> data)
{
    TRY_VOID(ready());
    // The key id is only a label. Comparing it gives a clearer message for a file signed with
    // another key; the signature checks below decide.
    if (signature.key_id != key.key_id)
        return fail(fmt::format("The file was signed with key {}, not with the release key {}",
            key_id_text(signature.key_id), key_id_text(key.key_id)));

    // 64 bytes, the hash length minisign signs; a shorter hash would make every prehashed
    // signature fail.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash {};
    std::span<std::uint8_t const> message = data;
    if (signature.form == SignatureForm::Prehashed) {
        ::crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        message = hash;
    }
    if (::crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
            key.public_key.data())
        != 0)
        return fail("The file's signature does not hold: the file is not the one that was signed");

    // The 64 signature bytes followed by the comment without its prefix. This ties the comment to
    // this one signature, so a comment copied from another signature file does not pass.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (::crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
            key.public_key.data())
        != 0)
        return fail("The trusted comment's signature does not hold: the comment was changed after signing");
    return signature.trusted_comment;
}

} // namespace runtime::updater
