#pragma once
// Release files for the updater's tests: zip archives built entry by entry (any name, any
// Unix mode, so that hostile archives can be made too), signatures made by the minisign
// tool with the TEST key of tests/fixtures/updater, and that key as the build setting
// carries it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ZipEntry {
    std::string name;    // ends with "/" for a folder
    std::string content; // a link's target for a link
    std::uint32_t mode { 0 }; // Unix mode with its type bits; 0: none recorded
};

// The archive's bytes.
[[nodiscard]] std::string make_zip(std::vector<ZipEntry> const& entries);

// A bundle's version folder as an archive: bin/velk-qv (executable, printing `marker`) and
// share/nl.velk.qv/version.txt.
[[nodiscard]] std::string bundle_zip(std::string const& marker);

[[nodiscard]] std::filesystem::path updater_fixture(std::string const& name);

// The signature file minisign writes for `file` with the TEST key; "ED" unless `legacy`.
[[nodiscard]] std::string minisign(std::filesystem::path const& file, std::string const& trusted_comment,
    bool legacy = false);

// The TEST public key file in base64, as the update key setting carries it.
[[nodiscard]] std::string test_public_key_setting();

[[nodiscard]] std::string base64(std::string const& bytes);

} // namespace testsupport
