#pragma once
// The minisign formats: a public key file (an untrusted comment line and the base64 of
// "Ed", an 8-byte key id and the Ed25519 public key) and a signature file (an untrusted
// comment, the base64 of the algorithm, key id and signature, a trusted comment, and the
// base64 of a second signature over the first signature and the trusted comment). The
// algorithm "Ed" signs the file itself, "ED" its BLAKE2b-512 hash. Pure functions; safe
// from any thread.
//
// Threat: a download host or network that hands out a file the release key never signed,
// or re-labels a genuine older release; only files whose both signatures hold get past.

#include "runtime/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace runtime::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignKey {
    KeyId key_id {};
    std::array<std::uint8_t, 32> public_key {};
};

enum class SignatureForm {
    Legacy,    // "Ed": over the file's bytes
    Prehashed, // "ED": over the file's BLAKE2b-512 hash
};

struct MinisignSignature {
    SignatureForm form { SignatureForm::Prehashed };
    KeyId key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {};
};

// `text` is the key file, that file in base64 (as the build setting carries it), or the
// file's key line alone.
[[nodiscard]] Result<MinisignKey> parse_public_key(std::string_view text);

// `text` is the signature file, or that file in base64 (as release manifests carry it).
[[nodiscard]] Result<MinisignSignature> parse_signature(std::string_view text);

// Checks both signatures of `signature` over `data` with `key`; gives the trusted comment.
[[nodiscard]] Result<std::string> verify(MinisignKey const& key, MinisignSignature const& signature,
    std::span<std::uint8_t const> data);

// The key id as minisign prints it: 16 upper-case hex digits, last byte first.
[[nodiscard]] std::string key_id_text(KeyId const& id);

} // namespace runtime::updater
