/*
 * Seals text under a secret key and opens it again. seal() puts the header, a nonce and the box
 * into one string, and unseal() takes them apart by the same sizes, so the two must change
 * together. encode_key() and decode_key() carry the key through a store that holds text.
 */
#include "system/sealed_data.hpp"

#include "runtime/system.hpp"

#include <sodium.h>

#include <vector>

namespace runtime::system {

namespace {

// The first byte has the high bit set, so no text file (JSON included) starts this way;
// the last byte is the layout's version.
constexpr std::string_view header { "\x89SEALED\x01", 8 };

static_assert(crypto_secretbox_KEYBYTES == 32);

// sodium_init() returns 1 when it has already run, so this can be called before each use and only
// a negative value is a failure.
Result<> ready()
{
    if (sodium_init() < 0)
        return fail("the cryptography library could not start");
    return {};
}

unsigned char const* bytes(std::string_view text)
{
    return reinterpret_cast<unsigned char const*>(text.data());
}

} // namespace

Result<std::string> new_sealing_key()
{
    TRY_VOID(ready());
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    return key;
}

// libsodium takes the key as a bare pointer and reads 32 bytes from it, so a shorter one must be
// stopped here.
bool is_sealing_key(std::string_view key)
{
    return key.size() == crypto_secretbox_KEYBYTES;
}

Result<std::string> seal(std::string_view key, std::string_view plain)
{
    TRY_VOID(ready());
    if (!is_sealing_key(key))
        return fail("the protection key has the wrong length");
    // Five bytes of text give 8 + 24 + 16 + 5 = 53.
    std::string sealed(header.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::copy(header.begin(), header.end(), sealed.begin());
    auto* nonce = out + header.size();
    // Drawn anew for each call: a nonce used twice with one key would reveal how the two texts
    // relate.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, bytes(plain), plain.size(), nonce, bytes(key)) != 0)
        return fail("the data could not be sealed");
    return sealed;
}

Result<std::string> unseal(std::string_view key, std::string_view sealed)
{
    TRY_VOID(ready());
    if (!is_sealing_key(key))
        return fail("the protection key has the wrong length");
    // Keeps the subtractions below from wrapping round: the shortest input let through is 48
    // bytes, which is an empty text sealed.
    if (!is_sealed(sealed) || sealed.size() < header.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return fail("the protected data is cut short");
    auto const* nonce = bytes(sealed) + header.size();
    auto const* box = nonce + crypto_secretbox_NONCEBYTES;
    auto box_size = sealed.size() - header.size() - crypto_secretbox_NONCEBYTES;
    std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, box_size, nonce, bytes(key)) != 0)
        return fail("the protected data is damaged or was sealed with another key");
    return plain;
}

bool is_sealed(std::string_view data)
{
    return data.starts_with(header);
}

std::string encode_key(std::string_view key)
{
    std::vector<char> text(sodium_base64_ENCODED_LEN(key.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(text.data(), text.size(), bytes(key), key.size(), sodium_base64_VARIANT_ORIGINAL);
    // The buffer ends in a null, which ends the string: 32 bytes give 44 characters, not 45.
    return std::string(text.data());
}

Result<std::string> decode_key(std::string_view text)
{
    TRY_VOID(ready());
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    std::size_t length = 0;
    // With no characters to ignore and no end pointer, a stray character fails the call. A shorter
    // key decodes without error, so its length is compared too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), text.data(), text.size(), nullptr,
            &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length != key.size())
        return fail("the protection key in the secret store is malformed");
    return key;
}

} // namespace runtime::system

namespace runtime {

bool is_protected_data(std::string_view data)
{
    return system::is_sealed(data);
}

} // namespace runtime
