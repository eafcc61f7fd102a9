/*
 * Makes the files that updater tests feed in: zip archives, minisign signatures and a base64
 * public key. Archives and signatures are written to disk first and handed back as bytes, the
 * archive by way of a temporary folder that goes away on return. Failures of libzip or of the
 * minisign tool throw, so a test does not go on with a half-made file.
 */
#include "support/release_files.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"
#include "system/process.hpp"

#include <velk/build_settings.hpp>

#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

std::string make_zip(std::vector<ZipEntry> const& entries)
{
    TempDir dir;
    auto path = dir.path() / "archive.zip";
    int error = 0;
    auto* archive = ::zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    for (auto const& entry : entries) {
        zip_int64_t index = 0;
        // An empty entry named "bin/" becomes a folder. Anything else is stored as a file, links
        // included, with the mode telling them apart.
        if (entry.name.ends_with('/') && entry.content.empty()) {
            index = ::zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The source takes a copy: the entry's text may go before zip_close reads it.
            auto* copy = static_cast<char*>(::malloc(entry.content.size() + 1));
            std::copy(entry.content.begin(), entry.content.end(), copy);
            // The last argument gives the buffer to libzip, which releases it with free; that is
            // why it comes from malloc.
            auto* source = ::zip_source_buffer(archive, copy, entry.content.size(), 1);
            index = ::zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        if (index < 0)
            throw std::runtime_error(std::string("zip entry refused: ") + ::zip_strerror(archive));
        // The upper 16 bits of the external attributes hold the Unix mode: S_IFREG | 0755 is
        // 0x81ED and is stored as 0x81ED0000.
        if (entry.mode != 0)
            ::zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                entry.mode << 16);
    }
    // libzip writes the archive out on close, so the file can be read back only after this.
    if (::zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    return read_text(path);
}

std::string bundle_zip(std::string const& marker)
{
    return make_zip({
        { "bin/", "", S_IFDIR | 0755 },
        { "bin/velk-qv", "#!/bin/sh\necho " + marker + "\n", S_IFREG | 0755 },
        { "share/nl.velk.qv/version.txt", marker + "\n", S_IFREG | 0644 },
    });
}

fs::path updater_fixture(std::string const& name)
{
    return fs::path(velk::build::source_dir) / "tests" / "fixtures" / "updater" / name;
}

std::string minisign(fs::path const& file, std::string const& trusted_comment, bool legacy)
{
    auto signature = file.string() + ".minisig";
    std::vector<std::string> argv { "minisign", "-S", "-s", updater_fixture("test.key").string(), "-m", file.string(),
        "-x", signature, "-t", trusted_comment };
    // Position 2 is right after "-S", which gives "minisign -S -l -s ...".
    if (legacy)
        argv.insert(argv.begin() + 2, "-l");
    auto ran = runtime::system::run_and_capture(argv);
    if (!ran || ran->exit_code != 0)
        throw std::runtime_error("minisign failed: " + (ran ? ran->standard_error : ran.error()));
    return read_text(signature);
}

std::string base64(std::string const& bytes)
{
    // The encoded length counts a terminating NUL: 3 bytes need 4 characters, so the call returns
    // 5 and the text is cut back to 4.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    ::sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

std::string test_public_key_setting()
{
    return base64(read_text(updater_fixture("test.pub")));
}

} // namespace testsupport
