// Unpacking release archives: what lands where, and the archives that are refused as a
// whole (names leading out, links pointing out, device files, fifos, size).

#include "support/files.hpp"
#include "support/release_files.hpp"
#include "support/test_app.hpp"
#include "updater/archive.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using runtime::updater::entry_path;
using runtime::updater::unpack_archive;
using testsupport::make_zip;
using testsupport::TempDir;
using testsupport::ZipEntry;

namespace {

// Runs the unpacker on an archive held in a string. The limits are the default ones unless a test
// names its own.
runtime::Result<> unpack(std::string const& zip, fs::path const& folder, runtime::updater::UnpackLimits limits = {})
{
    // The bytes are passed as a view, not copied, so the string has to live until the call
    // returns; a temporary in the caller's argument does.
    return unpack_archive({ reinterpret_cast<std::uint8_t const*>(zip.data()), zip.size() }, folder, limits);
}

// Lists everything below the folder as sorted relative paths, with "@" after a symbolic link. The
// iterator does not enter linked folders by default, so a link to a folder shows as one name
// without its contents.
std::vector<std::string> tree(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string() + (entry.is_symlink() ? "@" : ""));
    // Directory order is not specified, so an unsorted list could not be compared with a fixed
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(UpdaterArchive, EntryNamesStayInsideTheFolder)
{
    struct Case {
        char const* name;
        char const* path;  // nullptr: refused with `error`
        char const* error;
    };
    // A whole part ".." is refused even in "bin/..", which would still end at the folder itself,
    // while "a..b" is an ordinary name. "./share//nl.velk.qv/" loses its ".", the doubled slash
    // and the last slash; "./" has nothing left after that.
    Case const cases[] = {
        { "bin/velk-qv", "bin/velk-qv", nullptr },
        { "./share//nl.velk.qv/", "share/nl.velk.qv", nullptr },
        { "a..b/c", "a..b/c", nullptr },
        { "", nullptr, "its name is empty" },
        { "/etc/passwd", nullptr, "its name is an absolute path" },
        { "../outside", nullptr, "its name leads out of the folder (\"..\")" },
        { "bin/../../outside", nullptr, "its name leads out of the folder (\"..\")" },
        { "bin/..", nullptr, "its name leads out of the folder (\"..\")" },
        { "./", nullptr, "its name names no file" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = entry_path(c.name);
        if (c.path) {
            ASSERT_TRUE(path) << path.error();
            EXPECT_EQ(path->string(), c.path);
        } else {
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error(), c.error);
        }
    }
}

TEST(UpdaterArchive, UnpacksFilesFoldersModesAndInnerLinks)
{
    TempDir dir;
    // For a link the data is its target. No entry names bin or lib, so missing parent folders have
    // to be made, and the entry with mode 0 has to land as a regular file.
    auto zip = make_zip({
        { "bin/velk-qv", "#!/bin/sh\n", S_IFREG | 04755 },
        { "share/nl.velk.qv/lang/nl.json", "{}", S_IFREG | 0600 },
        { "lib/libx.so.1", "ELF", 0 },
        { "lib/libx.so", "libx.so.1", S_IFLNK | 0777 },
        { "share/link-to-lib", "../lib", S_IFLNK | 0777 },
        { "empty/", "", S_IFDIR | 0700 },
    });
    ASSERT_TRUE(unpack(zip, dir.path()));
    // "lib/libx.so.1" comes before "lib/libx.so@" because "." sorts before "@".
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string> { "bin", "bin/velk-qv", "empty", "lib", "lib/libx.so.1",
                                    "lib/libx.so@", "share", "share/link-to-lib@", "share/nl.velk.qv",
                                    "share/nl.velk.qv/lang", "share/nl.velk.qv/lang/nl.json" }));
    EXPECT_EQ(testsupport::read_text(dir.path() / "lib/libx.so"), "ELF");
    struct stat info;
    ASSERT_EQ(::stat((dir.path() / "bin/velk-qv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "execute bits kept, set-id bits dropped";
    ASSERT_EQ(::stat((dir.path() / "share/nl.velk.qv/lang/nl.json").c_str(), &info), 0);
    // The 0600 of the archive is not copied: this file, which has no execute bits, gets 0644.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(UpdaterArchive, RefusesHostileArchivesAsAWhole)
{
    struct Case {
        char const* name;
        std::vector<ZipEntry> entries;
        std::string error;
    };
    // "here" is a link to the folder itself, so "here/../elsewhere" leads to the folder's parent,
    // although shortening the text alone would give "elsewhere", which is inside. "bin/./a" is the
    // same path as "bin/a", and the second file has to fail there instead of overwriting the
    // first.
    Case const cases[] = {
        { "an absolute name", { { "/tmp/evil", "x", S_IFREG | 0644 } }, "its name is an absolute path" },
        { "a name with ..", { { "bin/../../evil", "x", S_IFREG | 0644 } }, "its name leads out of the folder" },
        { "a link to an absolute path", { { "bin/sh", "/bin/sh", S_IFLNK | 0777 } },
            "its target must be a relative path" },
        { "a link that climbs out", { { "share/out", "../../outside", S_IFLNK | 0777 } }, "points outside the update" },
        { "a dangling link that climbs out", { { "a/b/c", "../../../../x/y", S_IFLNK | 0777 } },
            "points outside the update" },
        { "a link out through another link",
            { { "here", ".", S_IFLNK | 0777 }, { "out", "here/../elsewhere", S_IFLNK | 0777 } },
            "points outside the update" },
        { "a file through a link", { { "dir", "..", S_IFLNK | 0777 }, { "dir/evil", "x", S_IFREG | 0644 } },
            "Failed to create the link" },
        { "a character device", { { "dev/null", "", S_IFCHR | 0666 } }, "it is a device file, fifo or socket" },
        { "a block device", { { "dev/sda", "", S_IFBLK | 0660 } }, "it is a device file, fifo or socket" },
        { "a fifo", { { "pipe", "", S_IFIFO | 0644 } }, "it is a device file, fifo or socket" },
        { "a socket", { { "socket", "", S_IFSOCK | 0644 } }, "it is a device file, fifo or socket" },
        { "an entry named twice", { { "bin/a", "1", S_IFREG | 0644 }, { "bin/./a", "2", S_IFREG | 0644 } },
            "Failed to create" },
        { "a file where a folder is", { { "bin/a/b", "1", S_IFREG | 0644 }, { "bin/a", "2", S_IFREG | 0644 } },
            "Failed to create" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Two levels below the temporary folder, so that names climbing out land where the checks
        // below look: "bin/../../evil" from here is versions/evil, and so is "dir/evil" through
        // the link to "..".
        auto folder = dir.path() / "versions" / ".staging";
        fs::create_directories(folder);
        auto unpacked = unpack(make_zip(c.entries), folder);
        ASSERT_FALSE(unpacked);
        EXPECT_NE(unpacked.error().find(c.error), std::string::npos) << unpacked.error();
        EXPECT_FALSE(fs::exists(dir.path() / "evil"));
        EXPECT_FALSE(fs::exists(dir.path() / "versions" / "evil"));
    }
}

TEST(UpdaterArchive, RefusesArchivesBeyondTheLimitsAndDamagedOnes)
{
    // Bytes that do not compress, so that the archive is mostly the files' data.
    auto noise = [](unsigned seed) {
        std::string bytes(1000, '\0');
        for (auto& byte : bytes) {
            // Unsigned arithmetic wraps around by definition, so a seed gives the same bytes on
            // every run.
            seed = seed * 1103515245u + 12345u;
            // The top byte is taken because the low bits of such a generator repeat after few
            // steps and would compress.
            byte = static_cast<char>(seed >> 24);
        }
        return bytes;
    };
    auto zip = make_zip({ { "a", noise(1), 0 }, { "b", noise(2), 0 } });
    struct Case {
        char const* name;
        runtime::updater::UnpackLimits limits;
        char const* error; // nullptr: unpacks
    };
    // The two files hold 1000 + 1000 = 2000 bytes in 2 entries, so the first case sits exactly on
    // both limits and has to pass. The other two are over by one byte and by one entry.
    Case const cases[] = {
        { "within", { .max_total_bytes = 2000, .max_entries = 2 }, nullptr },
        { "too many bytes", { .max_total_bytes = 1999, .max_entries = 2 }, "unpacks to more than 1999 bytes" },
        { "too many entries", { .max_total_bytes = 2000, .max_entries = 1 }, "holds more than 1 entries" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto unpacked = unpack(zip, dir.path(), c.limits);
        if (!c.error) {
            EXPECT_TRUE(unpacked) << unpacked.error();
        } else {
            ASSERT_FALSE(unpacked);
            EXPECT_NE(unpacked.error().find(c.error), std::string::npos) << unpacked.error();
        }
    }

    TempDir dir;
    auto damaged = zip;
    // The archive is a little over 2000 bytes, so a third of it is near byte 700: past the first
    // header and before the end of the first 1000 data bytes. The headers stay whole, so the error
    // has to come from the data, not from opening the archive.
    damaged[damaged.size() / 3] ^= 0x55; // inside the first file's data
    auto unpacked = unpack(damaged, dir.path());
    ASSERT_FALSE(unpacked);
    EXPECT_NE(unpacked.error().find("is damaged"), std::string::npos) << unpacked.error();
    auto not_zip = unpack("not a zip archive at all", dir.path());
    ASSERT_FALSE(not_zip);
    EXPECT_TRUE(not_zip.error().starts_with("The update archive is not a zip archive: ")) << not_zip.error();
}
