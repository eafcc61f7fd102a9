// The replacing write of every file the program keeps, watched at the system calls: what
// reaches the disk, in which order, so that a power loss right after a save keeps the new
// file; and the modes and links it meets.

#include "runtime/file_io.hpp"
#include "system/text_file.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// While a test watches, fsync and rename calls of this process are noted before they go
// on to the C library's own.
struct Calls {
    // Atomic, because the interposed calls test it without holding the mutex; the mutex guards the
    // list while a call is being added.
    std::atomic<bool> watching { false };
    std::mutex mutex;
    std::vector<std::string> seen;

    void note(std::string call)
    {
        // Tested before the lock is taken, so calls outside a watched stretch, such as those of a
        // test's own setup, leave no entry and cannot block on a test that holds the mutex.
        if (!watching)
            return;
        std::lock_guard lock(mutex);
        seen.push_back(std::move(call));
    }
};

Calls& calls()
{
    // Built at first use, so an fsync or rename that runs during static initialization already
    // finds a complete object.
    static Calls instance;
    return instance;
}

std::string path_of(int fd)
{
    // On Linux this link leads to the path the descriptor has at that moment, so a file flushed
    // before its rename shows its temporary name. With the error_code overload a failed lookup
    // gives an empty path instead of an exception inside fsync.
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

} // namespace

extern "C" int fsync(int fd)
{
    // RTLD_NEXT finds the next definition after this one in the search order. A plain call to
    // fsync would come back here and recurse without end.
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    // Noted before the real call, so the list keeps the order in which calls begin and also holds
    // calls that fail.
    calls().note("fsync " + path_of(fd));
    return real(fd);
}

extern "C" int rename(char const* from, char const* to)
{
    static auto real = reinterpret_cast<int (*)(char const*, char const*)>(::dlsym(RTLD_NEXT, "rename"));
    // The source is cut to its file name and the target is kept whole, as in "rename
    // app-settings.json.123-0.tmp /folder/app-settings.json".
    calls().note(std::string("rename ") + fs::path(from).filename().string() + " " + to);
    return real(from, to);
}

// The order is what makes the save durable. The content is flushed before the rename gives it the
// final name, and the folder is flushed afterwards because the rename is a change to the folder.
TEST(ReplaceFile, FlushesTheFileThenTheFolderAfterTheRename)
{
    // The settings store's write and the system layer's text files go the same way.
    struct Case {
        char const* name;
        std::function<runtime::Result<>(fs::path const&, std::string const&)> write;
    };
    Case const cases[] {
        { "app-settings.json", [](auto const& path, auto const& text) { return runtime::replace_file(path, text); } },
        { "velk-qv.desktop",
            [](auto const& path, auto const& text) { return runtime::system::write_text_file_atomic(path, text); } },
    };
    for (auto const& c : cases) {
        testsupport::TempDir dir;
        // The paths read from /proc have their links resolved, so the folder must be resolved too
        // or the text comparisons below would fail under a linked temporary directory.
        auto const folder = fs::canonical(dir.path());
        auto const file = folder / c.name;
        testsupport::write_text(file, "old");

        calls().seen.clear();
        calls().watching = true;
        auto replaced = c.write(file, "new");
        // Switched off before the checks, so that only the write itself is counted.
        calls().watching = false;
        ASSERT_TRUE(replaced) << c.name << ": " << replaced.error();
        EXPECT_EQ(testsupport::read_text(file), "new");

        std::lock_guard lock(calls().mutex);
        // Exactly three, so an additional flush or a second rename fails the test as much as a
        // missing one.
        ASSERT_EQ(calls().seen.size(), 3u) << c.name;
        // The temporary file, under a name of its own beside the file.
        EXPECT_TRUE(calls().seen[0].starts_with("fsync " + file.string() + ".")) << calls().seen[0];
        EXPECT_TRUE(calls().seen[0].ends_with(".tmp")) << calls().seen[0];
        EXPECT_TRUE(calls().seen[1].starts_with(std::string("rename ") + c.name + ".")) << calls().seen[1];
        EXPECT_TRUE(calls().seen[1].ends_with(".tmp " + file.string())) << calls().seen[1];
        EXPECT_EQ(calls().seen[2], "fsync " + folder.string());
    }
}

TEST(ReplaceFile, WritersNeverShareATemporaryFile)
{
    testsupport::TempDir dir;
    auto const file = dir.path() / "app-settings.json";
    calls().seen.clear();
    calls().watching = true;
    ASSERT_TRUE(runtime::replace_file(file, "a"));
    ASSERT_TRUE(runtime::replace_file(file, "b"));
    calls().watching = false;
    std::lock_guard lock(calls().mutex);
    std::vector<std::string> renames;
    // Only the renames carry what is compared: the source name of each write.
    for (auto const& call : calls().seen)
        if (call.starts_with("rename "))
            renames.push_back(call);
    calls().seen.clear();
    ASSERT_EQ(renames.size(), 2u);
    // Both entries end in the same target, so they can differ only in the name of the temporary
    // file.
    EXPECT_NE(renames[0], renames[1]);
    EXPECT_EQ(testsupport::read_text(file), "b");
}

TEST(ReplaceFile, ModesAreSetFromTheStart)
{
    struct Case {
        runtime::FileAccess access;
        mode_t umask;
        // The permission bits expected once the umask has been applied: 0666 under umask 022
        // leaves 0644, and 0644 under 077 leaves 0600.
        unsigned mode;
    };
    Case const cases[] {
        { runtime::FileAccess::Default, 0, 0666 },
        { runtime::FileAccess::Default, 022, 0644 },
        { runtime::FileAccess::OwnerOnly, 0, 0600 },
        { runtime::FileAccess::OthersRead, 0, 0644 },
        { runtime::FileAccess::OthersRead, 077, 0600 },
    };
    testsupport::TempDir dir;
    auto const file = dir.path() / "saved_cookies.json";
    for (auto const& c : cases) {
        // Always a new file: the mode of the one it replaces is never taken over.
        testsupport::write_text(file, "old");
        // The old file is open to everyone, so a mode copied from it would show up as 0666 in the
        // stricter cases.
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        // The umask belongs to the whole process. It is put back before the assertion below, which
        // may leave the test early.
        auto const before = ::umask(c.umask);
        auto written = runtime::replace_file(file, "new", c.access);
        ::umask(before);
        ASSERT_TRUE(written) << written.error();
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also holds.
        EXPECT_EQ(info.st_mode & 0777, c.mode) << static_cast<int>(c.access) << " umask " << c.umask;
    }
}

TEST(ReplaceFile, ALinkInTheFilesPlaceIsReplacedNotWrittenThrough)
{
    testsupport::TempDir dir;
    auto const target = dir.path() / "elsewhere";
    auto const file = dir.path() / "app-settings.json";
    testsupport::write_text(target, "not ours");
    fs::create_symlink(target, file);
    ASSERT_TRUE(runtime::replace_file(file, "ours"));
    // symlink_status looks at the name itself. Plain status would follow a link and report a
    // regular file even if the link were still there.
    EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
    EXPECT_EQ(testsupport::read_text(file), "ours");
    EXPECT_EQ(testsupport::read_text(target), "not ours");
}

static std::string failure_of(runtime::Result<std::string> const& read)
{
    // A success becomes the word "read", so a file that should have been refused fails the
    // comparison with a readable text.
    return read ? "read" : read.error();
}

TEST(ReadRegularFile, RefusesWhatIsNoFileAndWhatIsTooLarge)
{
    testsupport::TempDir dir;
    auto const file = dir.path() / "saved_cookies.json";
    testsupport::write_text(file, "[]");
    // The limit is inclusive: the two bytes of "[]" pass with a limit of 2 and are refused with a
    // limit of 1.
    EXPECT_EQ(runtime::read_regular_file(file, 2).value_or("failed"), "[]");
    EXPECT_EQ(failure_of(runtime::read_regular_file(file, 1)), "larger than 1 bytes");

    // Neither a FIFO without a writer nor an endless device holds the reader.
    auto const fifo = dir.path() / "fifo";
    // A plain blocking open of a FIFO for reading waits until a writer comes, which would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(failure_of(runtime::read_regular_file(fifo, 1024)), "not a regular file");
    auto const zero = dir.path() / "zero";
    fs::create_symlink("/dev/zero", zero);
    EXPECT_EQ(failure_of(runtime::read_regular_file(zero, 1024)), "not a regular file");
    EXPECT_EQ(failure_of(runtime::read_regular_file(dir.path(), 1024)), "Is a directory");
    EXPECT_EQ(failure_of(runtime::read_regular_file(dir.path() / "missing", 1024)), "No such file or directory");
}

TEST(ReplaceFile, TemporariesLeftByKilledWritersAreRemovedByName)
{
    testsupport::TempDir dir;
    auto const file = dir.path() / "app-settings.json";
    // The form that counts as a leftover is the file's own name, a dot, digits, a dash, digits and
    // ".tmp".
    std::vector<std::string> const leftovers { "app-settings.json.123-0.tmp", "app-settings.json.99999-41.tmp" };
    // Each name misses that form in one way: the file itself, no numbers, nothing after the dash,
    // a letter for the first number, another file's temporary, and another ending.
    std::vector<std::string> const others { "app-settings.json", "app-settings.json.tmp", "app-settings.json.1-.tmp",
        "app-settings.json.x-1.tmp", "saved_cookies.json.123-0.tmp", "app-settings.json.unreadable-20250601-083000" };
    for (auto const& name : leftovers)
        testsupport::write_text(dir.path() / name, "left");
    for (auto const& name : others)
        testsupport::write_text(dir.path() / name, "kept");
    EXPECT_EQ(runtime::remove_stale_temporaries(file), leftovers.size());
    for (auto const& name : leftovers)
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (auto const& name : others)
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
}
