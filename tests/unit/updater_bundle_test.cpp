// The self-contained bundle: recognising one, and installing a version into it with the
// `current` link switched in one step and the previous version kept.

#include "support/files.hpp"
#include "support/release_files.hpp"
#include "support/test_app.hpp"
#include "system/bundle_layout.hpp"
#include "updater/bundle_install.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using runtime::system::find_bundle;
using runtime::system::launch_path;
using runtime::updater::install_into_bundle;
using runtime::updater::replaceable_bundle;
using testsupport::TempDir;

namespace {

// PREFIX with the given versions, `current` at the last, and the launcher.
fs::path make_bundle(fs::path const& prefix, std::vector<std::string> const& versions)
{
    // The list must not be empty, because the last version is read after the loop to make the
    // links.
    for (auto const& version : versions) {
        auto program = prefix / "versions" / version / "bin" / "velk-qv";
        // Each program prints its own version, so reading the text through a link tells which
        // version the link leads to.
        testsupport::write_text(program, "#!/bin/sh\necho " + version + "\n");
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    // The target is relative to the prefix, so the link stays right wherever the bundle lies.
    fs::create_directory_symlink(fs::path("versions") / versions.back(), prefix / "current");
    // The launcher goes through "current" and not to a version, so switching that one link also
    // moves the launcher.
    fs::create_symlink("current/bin/velk-qv", prefix / "velk-qv");
    // The real path below versions is returned, not the one through the links, because the running
    // version is part of it.
    return prefix / "versions" / versions.back() / "bin" / "velk-qv";
}

// Gives a view into the text, which has to outlive it. A temporary passed within the same call
// expression lives long enough.
std::span<std::uint8_t const> bytes_of(std::string const& text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// Lists the names directly in the folder, sorted. Names with a leading dot are included, so a
// staging folder left behind makes a comparison fail.
std::vector<std::string> entries(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(UpdaterBundle, RecognisesOnlyTheBundleLayout)
{
    TempDir dir;
    auto bundle_program = make_bundle(dir.path() / "bundle", { "0.5.1" });
    testsupport::write_text(dir.path() / "build/src/velk-qv", "");
    // This has the right folders but no "current" link, so the shape of the path alone must not be
    // enough to count as a bundle.
    testsupport::write_text(dir.path() / "nolink/versions/0.5.1/bin/velk-qv", "");
    struct Case {
        char const* name;
        fs::path executable;
        bool bundle;
    };
    Case const cases[] = {
        { "a bundle", bundle_program, true },
        { "a build tree", dir.path() / "build/src/velk-qv", false },
        { "a system installation", "/usr/bin/velk-qv", false },
        { "versions without a current link", dir.path() / "nolink/versions/0.5.1/bin/velk-qv", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = find_bundle(c.executable);
        // The ASSERT also protects the lines below, which read from the result and need it to hold
        // a value.
        ASSERT_EQ(found.has_value(), c.bundle);
        if (c.bundle) {
            // The prefix is the program's path without its last four parts:
            // bundle/versions/0.5.1/bin/velk-qv gives bundle.
            EXPECT_EQ(found->prefix, dir.path() / "bundle");
            EXPECT_EQ(found->running_version, "0.5.1");
            EXPECT_EQ(found->launcher(), dir.path() / "bundle" / "velk-qv");
            // For a bundle the launcher is the path to start, as it follows "current" after an
            // update; any other program is started by its own path.
            EXPECT_EQ(launch_path(c.executable), dir.path() / "bundle" / "velk-qv");
        } else {
            EXPECT_EQ(launch_path(c.executable), c.executable);
        }
    }
}

TEST(UpdaterBundle, InstallSwitchesCurrentAndKeepsThePreviousVersion)
{
    TempDir dir;
    auto prefix = dir.path() / "bundle";
    // The last version, 0.5.1, is the current one. The two older ones are there to show that
    // installing keeps just the version it replaces.
    auto running = make_bundle(prefix, { "0.4.0", "0.5.0", "0.5.1" });
    fs::create_directories(prefix / "versions" / ".staging-left-over");
    // value() throws when no bundle is found, which ends the test here.
    auto bundle = find_bundle(running).value();

    auto installed = install_into_bundle(bundle, "0.5.2", bytes_of(testsupport::bundle_zip("0.5.2")));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->previous, "0.5.1");
    EXPECT_EQ(fs::read_symlink(prefix / "current"), fs::path("versions/0.5.2"));
    EXPECT_EQ(testsupport::read_text(prefix / "velk-qv"), "#!/bin/sh\necho 0.5.2\n") << "the launcher leads to it";
    EXPECT_EQ(testsupport::read_text(prefix / "current/share/nl.velk.qv/version.txt"), "0.5.2\n");
    EXPECT_EQ(entries(prefix / "versions"), (std::vector<std::string> { "0.5.1", "0.5.2" }))
        << "the previous version stays, older ones and left-overs go";
    EXPECT_EQ(entries(prefix), (std::vector<std::string> { "current", "velk-qv", "versions" }))
        << "no temporary link stays behind";
    struct stat info;
    ASSERT_EQ(::stat((prefix / "versions/0.5.2").c_str(), &info), 0);
    // Other users need to read and enter the version folder to run the program in it, so it must
    // not stay private to its owner.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(UpdaterBundle, AFailedInstallLeavesCurrentAsItWas)
{
    TempDir dir;
    auto prefix = dir.path() / "bundle";
    // All cases share this one bundle. That works because the checks after each case show that it
    // is still in its first state.
    auto bundle = find_bundle(make_bundle(prefix, { "0.5.1" })).value();
    struct Case {
        char const* name;
        std::string archive;
        std::string version;
        std::string error;
    };
    // The cases fail at different points: the first archive unpacks but lacks the program, the
    // second is refused for an entry's name, and the third cannot be opened as a zip.
    Case const cases[] = {
        { "no program in the archive", testsupport::make_zip({ { "share/x", "x", 0 } }), "0.5.2",
            "The update holds no program bin/velk-qv" },
        { "a hostile archive", testsupport::make_zip({ { "../evil", "x", 0 } }), "0.5.2",
            "its name leads out of the folder" },
        { "not an archive", "garbage", "0.5.2", "The update archive is not a zip archive" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto installed = install_into_bundle(bundle, c.version, bytes_of(c.archive));
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
        EXPECT_EQ(fs::read_symlink(prefix / "current"), fs::path("versions/0.5.1"));
        EXPECT_EQ(testsupport::read_text(prefix / "velk-qv"), "#!/bin/sh\necho 0.5.1\n");
        // The full list also rules out a half-installed 0.5.2 and a staging folder, which the
        // check of the link would not notice.
        EXPECT_EQ(entries(prefix / "versions"), std::vector<std::string> { "0.5.1" });
        EXPECT_FALSE(fs::exists(dir.path() / "evil"));
    }
}

TEST(UpdaterBundle, TheCurrentVersionAgainChangesNothing)
{
    TempDir dir;
    auto prefix = dir.path() / "bundle";
    auto bundle = find_bundle(make_bundle(prefix, { "0.5.1", "0.5.2" })).value();
    // The archive's program would print "other bytes", so the unchanged text below proves that it
    // was not put in place of the installed one.
    auto installed = install_into_bundle(bundle, "0.5.2", bytes_of(testsupport::bundle_zip("other bytes")));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(installed->already_current);
    EXPECT_EQ(testsupport::read_text(prefix / "velk-qv"), "#!/bin/sh\necho 0.5.2\n");
    EXPECT_EQ(entries(prefix / "versions"), (std::vector<std::string> { "0.5.1", "0.5.2" }));
}

TEST(UpdaterBundle, AVersionInstalledBeforeIsReplacedAndAMissingLauncherMade)
{
    TempDir dir;
    auto prefix = dir.path() / "bundle";
    // Version 0.5.2 lies on disk but 0.5.1 is current, so this install cannot stop early as it
    // does for the current version.
    auto bundle = find_bundle(make_bundle(prefix, { "0.5.2", "0.5.1" })).value();
    fs::remove(prefix / "velk-qv");

    // "0.5.2 again" differs from what make_bundle wrote, so the check below can tell the new
    // folder from the old one.
    auto installed = install_into_bundle(bundle, "0.5.2", bytes_of(testsupport::bundle_zip("0.5.2 again")));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testsupport::read_text(prefix / "versions/0.5.2/bin/velk-qv"), "#!/bin/sh\necho 0.5.2 again\n");
    EXPECT_EQ(fs::read_symlink(prefix / "velk-qv"), fs::path("current/bin/velk-qv"));
    EXPECT_EQ(entries(prefix / "versions"), (std::vector<std::string> { "0.5.1", "0.5.2" }));
}

TEST(UpdaterBundle, OnlyABundleTheProgramOwnsIsReplaced)
{
    TempDir dir;
    runtime::RecordingSystem system(dir.path());
    auto bundle_program = make_bundle(dir.path() / "bundle", { "0.5.1" });
    struct Case {
        char const* name;
        fs::path executable;
        int package_query_exit;
        std::string error; // empty: replaceable
    };
    // The exit code stands for the package manager's answer: dpkg-query ends with 0 when a package
    // owns the file and with 1 when none does. The same bundle is therefore replaceable with 1 and
    // refused with 0.
    Case const cases[] = {
        { "a bundle", bundle_program, 1, "" },
        { "a build tree", dir.path() / "bin" / "velk-qv", 1,
            "VELK QV runs from " + (dir.path() / "bin" / "velk-qv").string()
                + ", which is not an installation it updates itself; install version 0.5.2 by hand" },
        { "a bundle of the package manager", bundle_program, 0,
            "The installation in " + (dir.path() / "bundle").string()
                + " belongs to the system's package manager; install version 0.5.2 by hand" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        system.set_executable_path(c.executable);
        // The command is answered with this exit code, so the result does not depend on the
        // packages of the machine that runs the test.
        system.set_process_output({ .exit_code = c.package_query_exit });
        auto replaceable = replaceable_bundle(system, "VELK QV", "0.5.2");
        if (c.error.empty()) {
            ASSERT_TRUE(replaceable) << replaceable.error();
            EXPECT_EQ(replaceable->prefix, dir.path() / "bundle");
            // back() on an empty list is undefined, so the test stops here if no command was run.
            ASSERT_FALSE(system.processes().empty());
            EXPECT_EQ(system.processes().back(),
                (std::vector<std::string> { "dpkg-query", "--search", bundle_program.string() }));
        } else {
            ASSERT_FALSE(replaceable);
            EXPECT_EQ(replaceable.error(), c.error);
        }
    }
}
