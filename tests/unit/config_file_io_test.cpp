// The replacing write of the settings store, watched at the system calls: what reaches the
// disk, in which order, so that a power loss right after a save keeps the new file.

#include "config/file_io.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// While a test watches, fsync and rename calls of this process are noted before they go
// on to the C library's own.
struct Calls {
    std::atomic<bool> watching { false };
    std::mutex mutex;
    std::vector<std::string> seen;

    void note(std::string call)
    {
        if (!watching)
            return;
        std::lock_guard lock(mutex);
        seen.push_back(std::move(call));
    }
};

Calls& calls()
{
    static Calls instance;
    return instance;
}

std::string path_of(int fd)
{
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

} // namespace

extern "C" int fsync(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    calls().note("fsync " + path_of(fd));
    return real(fd);
}

extern "C" int rename(char const* from, char const* to)
{
    static auto real = reinterpret_cast<int (*)(char const*, char const*)>(::dlsym(RTLD_NEXT, "rename"));
    calls().note(std::string("rename ") + fs::path(from).filename().string() + " " + to);
    return real(from, to);
}

TEST(ReplaceFile, FlushesTheFileThenTheFolderAfterTheRename)
{
    testsupport::TempDir dir;
    auto const folder = fs::canonical(dir.path());
    auto const file = folder / "app-settings.json";
    testsupport::write_text(file, "old");

    calls().seen.clear();
    calls().watching = true;
    auto replaced = velk::replace_file(file, "new");
    calls().watching = false;
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(testsupport::read_text(file), "new");

    std::lock_guard lock(calls().mutex);
    ASSERT_EQ(calls().seen.size(), 3u);
    // The temporary file, under a name of its own beside the file.
    EXPECT_TRUE(calls().seen[0].starts_with("fsync " + file.string() + ".")) << calls().seen[0];
    EXPECT_TRUE(calls().seen[0].ends_with(".tmp")) << calls().seen[0];
    EXPECT_TRUE(calls().seen[1].starts_with("rename app-settings.json.")) << calls().seen[1];
    EXPECT_TRUE(calls().seen[1].ends_with(".tmp " + file.string())) << calls().seen[1];
    EXPECT_EQ(calls().seen[2], "fsync " + folder.string());
}

TEST(ReplaceFile, WritersNeverShareATemporaryFile)
{
    testsupport::TempDir dir;
    auto const file = dir.path() / "app-settings.json";
    calls().seen.clear();
    calls().watching = true;
    ASSERT_TRUE(velk::replace_file(file, "a"));
    ASSERT_TRUE(velk::replace_file(file, "b"));
    calls().watching = false;
    std::lock_guard lock(calls().mutex);
    std::vector<std::string> renames;
    for (auto const& call : calls().seen)
        if (call.starts_with("rename "))
            renames.push_back(call);
    calls().seen.clear();
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_NE(renames[0], renames[1]);
    EXPECT_EQ(testsupport::read_text(file), "b");
}
