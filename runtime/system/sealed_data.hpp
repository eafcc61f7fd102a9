#pragma once
// Sealing data with a secret key: a libsodium secretbox (XSalsa20-Poly1305) with a fresh
// random nonce, behind a fixed header that tells sealed data from text. The layout is
// header (8 bytes), nonce (24 bytes), then the box (16-byte tag and the ciphertext).
// Pure functions; safe from any thread.

#include "runtime/result.hpp"

#include <string>
#include <string_view>

namespace runtime::system {

// A key is 32 random bytes; kept as a string of that length.
[[nodiscard]] Result<std::string> new_sealing_key();
[[nodiscard]] bool is_sealing_key(std::string_view key);

[[nodiscard]] Result<std::string> seal(std::string_view key, std::string_view plain);
// Fails with "the protected data is damaged or was sealed with another key" when the tag
// does not check out.
[[nodiscard]] Result<std::string> unseal(std::string_view key, std::string_view sealed);

[[nodiscard]] bool is_sealed(std::string_view data);

// The key as text for a store of text secrets, and back.
[[nodiscard]] std::string encode_key(std::string_view key);
[[nodiscard]] Result<std::string> decode_key(std::string_view text);

} // namespace runtime::system
