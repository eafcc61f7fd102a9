// Release signatures: minisign keys and signature files (vectors made with the minisign
// tool), both signatures of a file, and the version bound into the trusted comment.

#include "support/files.hpp"
#include "support/release_files.hpp"
#include "updater/minisign.hpp"
#include "updater/release_signature.hpp"

#include <gtest/gtest.h>

using runtime::updater::check_trusted_comment;
using runtime::updater::key_id_text;
using runtime::updater::parse_public_key;
using runtime::updater::parse_signature;
using runtime::parse_version;
using runtime::updater::SignatureForm;
using runtime::updater::verify_release;
using testsupport::read_text;
using testsupport::updater_fixture;

namespace {

// The .minisig fixtures sign the exact bytes of release.txt. Changing that file, even its line
// ending, breaks the verifying tests until it is signed again.
std::string fixture(char const* name)
{
    return read_text(updater_fixture(name));
}

// The span is a view and copies nothing, so the string must outlive every use of it. A temporary
// passed here lasts only until the end of the calling expression.
std::span<std::uint8_t const> bytes_of(std::string const& text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// Takes the value without looking for an error, so it is for version texts known to parse.
runtime::Version v(char const* text)
{
    return parse_version(text).value();
}

// The file's lines, `line` (0-based) replaced by `with`.
std::string with_line(std::string const& file, std::size_t line, std::string const& with)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    // For "a\nb\n" the rounds yield "a" and "b", then `at` equals the size and the loop ends
    // without an empty third line. If the last line has no newline, `end` is npos and substr takes
    // the rest.
    while (at < file.size()) {
        auto end = file.find('\n', at);
        lines.push_back(file.substr(at, end - at));
        at = end == std::string::npos ? file.size() : end + 1;
    }
    // at() throws when the file has too few lines, so a wrong index fails the test instead of
    // writing outside the vector.
    lines.at(line) = with;
    std::string out;
    // Each line gets a newline back, so a file that lacked the final one gains it.
    for (auto const& text : lines)
        out += text + "\n";
    return out;
}

} // namespace

TEST(UpdaterSignature, TheKeyReadsInEveryFormTheSettingMayHold)
{
    auto file = fixture("test.pub");
    // The key line follows the comment line. A minisign public key is 42 bytes (2 for the
    // algorithm, 8 for the key id, 32 for the key), which base64 writes as 42 / 3 * 4 = 56
    // characters without padding.
    auto key_line = file.substr(file.find('\n') + 1, 56);
    struct Case {
        char const* name;
        std::string text;
    };
    Case const cases[] = {
        { "the key file in base64", testsupport::test_public_key_setting() },
        { "the key file itself", file },
        { "its key line alone", key_line },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = parse_public_key(c.text);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key_id_text(key->key_id), "DCBD93BE70CF4A6C");
    }
    // 152 characters are 38 base64 groups of four, which stand for 112 to 114 bytes, the size of a
    // whole key file rather than of the 56-character key line.
    EXPECT_EQ(testsupport::test_public_key_setting().size(), 152u);
}

// A prehashed signature covers a BLAKE2b hash of the file, a legacy one the file's own bytes. Both
// must verify with the same key, and the form has to be read from the signature file because the
// caller does not pass it.
TEST(UpdaterSignature, BothFormsOfTheToolVerify)
{
    auto key = parse_public_key(fixture("test.pub")).value();
    auto data = fixture("release.txt");
    struct Case {
        char const* file;
        SignatureForm form;
    };
    Case const cases[] = {
        { "release.txt.minisig", SignatureForm::Prehashed },
        { "release.txt.legacy.minisig", SignatureForm::Legacy },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto signature = parse_signature(fixture(c.file));
        ASSERT_TRUE(signature) << signature.error();
        EXPECT_EQ(signature->form, c.form);
        // On success verify hands back the trusted comment, which is the text the version is later
        // read from. It needs no using-declaration, since argument-dependent lookup finds it
        // through the key and signature types.
        auto comment = verify(key, *signature, bytes_of(data));
        ASSERT_TRUE(comment) << comment.error();
        EXPECT_EQ(*comment, "version:0.5.2 file:release.txt");
        // The manifest carries the signature file in base64.
        EXPECT_TRUE(verify_release(testsupport::test_public_key_setting(), testsupport::base64(fixture(c.file)),
            bytes_of(data), v("0.5.2")));
    }
}

TEST(UpdaterSignature, RefusesWhatTheKeyDidNotSign)
{
    auto const key = testsupport::test_public_key_setting();
    auto const data = fixture("release.txt");
    auto const good = fixture("release.txt.minisig");
    auto tampered = data;
    // Flips one bit of the first byte and keeps the length, so the refusal has to come from the
    // content and not from the size.
    tampered[0] ^= 0x20;
    // The leading newline in the search keeps it from matching inside "untrusted comment: " on the
    // first line. Adding 1 then steps over that newline to the start of the trusted comment line.
    auto comment_line = good.find("\ntrusted comment: ") + 1;
    auto changed_comment = good;
    // The offset 25 is 17 characters of "trusted comment: " plus 8 of "version:", so exactly the
    // five characters of "0.5.2" are replaced. The fixture's comment must keep the version as its
    // first field.
    changed_comment.replace(comment_line + 25, 5, "9.9.9");

    struct Case {
        char const* name;
        std::string signature;
        std::string data;
        char const* version;
        std::string error;
    };
    // Each row leaves one thing wrong. The changed comment is offered as 9.9.9, the version it now
    // claims, so the version comparison would pass and only the comment's own signature can refuse
    // it. The old-version and no-version files carry valid signatures and fail only on what their
    // comment says.
    Case const cases[] = {
        { "a changed file", good, tampered, "0.5.2",
            "The file's signature does not hold: the file is not the one that was signed" },
        { "a changed file, legacy form", fixture("release.txt.legacy.minisig"), tampered, "0.5.2",
            "The file's signature does not hold: the file is not the one that was signed" },
        { "another key", fixture("release.txt.other-key.minisig"), data, "0.5.2",
            "The file was signed with key " },
        { "a changed trusted comment", changed_comment, data, "9.9.9",
            "The trusted comment's signature does not hold: the comment was changed after signing" },
        { "an older release offered as the new one", fixture("release.txt.old-version.minisig"), data, "0.5.2",
            "The archive was signed as version 0.5.0, not as the offered version 0.5.2" },
        { "a comment without a version", fixture("release.txt.no-version.minisig"), data, "0.5.2",
            "The signed comment names no version, so the archive cannot be tied to a release" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto verified = verify_release(key, c.signature, bytes_of(c.data), v(c.version));
        ASSERT_FALSE(verified);
        EXPECT_TRUE(verified.error().starts_with(c.error)) << verified.error();
    }

    // The table compares just the start of this message, as the other key's id is not written
    // there. Here the id is taken from other.pub and the full text is checked, with both keys
    // named.
    auto wrong_key = verify_release(key, fixture("release.txt.other-key.minisig"), bytes_of(data), v("0.5.2"));
    auto other_id = key_id_text(parse_public_key(fixture("other.pub")).value().key_id);
    EXPECT_EQ(wrong_key.error(),
        "The file was signed with key " + other_id + ", not with the release key DCBD93BE70CF4A6C");
}

// The signature, data and version are all good here, so a refusal can come only from the key. An
// empty key has a message of its own, apart from that of a key that is present but unusable.
TEST(UpdaterSignature, AnEmptyOrBrokenKeyRefusesEveryArchive)
{
    auto data = fixture("release.txt");
    auto signature = fixture("release.txt.minisig");
    auto empty = verify_release("", signature, bytes_of(data), v("0.5.2"));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "This build has no update signing key, so it installs no updates");

    struct Case {
        char const* name;
        std::string key;
        std::string error;
    };
    auto file = fixture("test.pub");
    // The rows fail at successive stages: finding a key file, finding its two lines, decoding the
    // key line, and checking the algorithm. "AAAA" is valid base64 but gives only 3 bytes, far
    // short of a key.
    Case const cases[] = {
        { "not base64", "not a key!", "expected a key file, in base64 or as text" },
        { "one line only", "untrusted comment: x\n", "expected a comment line and a key line" },
        { "a key line that is no key", "untrusted comment: x\nAAAA\n", "its key line does not decode to a key" },
        { "a signature algorithm's key", with_line(file, 1, "RURsSs9wvpO93MGINi+RxaSkhECwnBnsIEzFWPoretBDqYuYoTjSyboM"),
            "The public key is not an Ed25519 minisign key" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto verified = verify_release(c.key, signature, bytes_of(data), v("0.5.2"));
        ASSERT_FALSE(verified);
        // Two checks, because the message joins a fixed opening, which says the build's key is to
        // blame, with the parser's own reason after it.
        EXPECT_TRUE(verified.error().starts_with("The update signing key of this build is unusable: ")) << verified.error();
        EXPECT_NE(verified.error().find(c.error), std::string::npos) << verified.error();
    }
}

TEST(UpdaterSignature, MalformedSignatureFilesAreNotSignatures)
{
    auto good = fixture("release.txt.minisig");
    struct Case {
        char const* name;
        std::string text;
        std::string error;
    };
    // For the three-line row, rfind starts before the final newline and so finds the one ending
    // line three: in "a\nb\nc\nd\n" it starts at 6, finds 5, and keeps the first 6 characters. In
    // with_line, index 1 is the file signature, 2 the trusted comment and 3 the signature over
    // that comment.
    Case const cases[] = {
        { "empty", "", "expected a signature file, in base64 or as text" },
        { "base64 of something else", testsupport::base64("hello"), "expected a signature file, in base64 or as text" },
        { "three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), "expected four lines" },
        { "no trusted comment line", with_line(good, 2, "comment: x"), "expected four lines" },
        { "a broken signature line", with_line(good, 1, "RURs!!"), "its signature line does not decode" },
        { "a short signature line", with_line(good, 1, "RURsSs9wvpO93A=="), "its signature line does not decode" },
        { "another algorithm",
            with_line(good, 1, "WFhsSs9wvpO93IPK3dKsWkareh1qNuWfJhQ8ZdlO5sfTLUFFBZfPXC/OvdpeM+JFHvvh6Ekuox32XHV2b5kwTAfBY6DtaWdafwQ="),
            "The signature uses an algorithm other than Ed25519" },
        { "a broken comment signature", with_line(good, 3, "AAAA"), "its trusted comment's signature does not decode" },
        { "too long", std::string(10000, 'A'), "it is too long" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_signature(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
    }
    EXPECT_TRUE(parse_signature(good + "\n\n")) << "blank lines at the end are allowed";
}

// check_trusted_comment gets only text and a version, with no key or signature, so comments that
// no signed fixture carries can be tried here.
TEST(UpdaterSignature, TheTrustedCommentBindsTheVersion)
{
    struct Case {
        char const* comment;
        char const* version;
        char const* error; // nullptr: accepted
    };
    // The version field may stand anywhere between spaces or tabs, but must begin with "version:",
    // so "xversion:" does not count. Pre-release parts matter: 0.5.2-rc.1 is not 0.5.2. Two
    // version fields are refused even when the first one matches.
    Case const cases[] = {
        { "version:0.5.2 file:velk-qv_0.5.2_linux-x86_64.zip", "0.5.2", nullptr },
        { "timestamp:1700000000\tfile:a.zip\tversion:0.5.2", "0.5.2", nullptr },
        { "version:1.0.0-rc.1+b7", "1.0.0-rc.1+b7", nullptr },
        { "version:0.5.1 file:a.zip", "0.5.2", "The archive was signed as version 0.5.1, not as the offered version 0.5.2" },
        { "version:0.5.2-rc.1", "0.5.2", "The archive was signed as version 0.5.2-rc.1, not as the offered version 0.5.2" },
        { "file:a.zip", "0.5.2", "The signed comment names no version, so the archive cannot be tied to a release" },
        { "xversion:0.5.2", "0.5.2", "The signed comment names no version, so the archive cannot be tied to a release" },
        { "version:0.5.2 version:0.5.3", "0.5.2", "The signed comment names more than one version" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.comment);
        auto checked = check_trusted_comment(c.comment, v(c.version));
        if (!c.error) {
            EXPECT_TRUE(checked) << checked.error();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), c.error);
        }
    }
}
