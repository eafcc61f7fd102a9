#pragma once
// What makes a downloaded archive a release of this program: a minisign signature by the
// release key whose trusted comment names the release's version. A release is signed with
//
//   minisign -S -m velk-qv_0.5.2_linux-x86_64.zip -t "version:0.5.2 file:velk-qv_0.5.2_linux-x86_64.zip"
//
// The comment is tokens "key:value" separated by spaces or tabs, in any order; exactly one
// is "version:", others ("file:", "timestamp:") are carried along. Binding the version into
// the signed comment keeps a genuine older archive from being passed off as a newer
// release (a downgrade or replay). Pure functions; safe from any thread.

#include "runtime/result.hpp"
#include "runtime/version.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace runtime::updater {

// Checks `data` against the release key (`public_key`, as the build setting carries it) and
// `signature` (the manifest's signature member), and that the trusted comment names
// `version`. An empty key refuses every archive.
Result<> verify_release(std::string_view public_key, std::string_view signature, std::span<std::uint8_t const> data,
    Version const& version);

// The version check on its own: the comment's "version:" token equals `version`.
Result<> check_trusted_comment(std::string_view comment, Version const& version);

} // namespace runtime::updater
