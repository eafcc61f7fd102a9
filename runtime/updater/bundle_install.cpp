#include "updater/bundle_install.hpp"

#include "runtime/log.hpp"
#include "system/text_file.hpp"
#include "system/unique_fd.hpp"
#include "updater/archive.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime::updater {

namespace {

namespace fs = std::filesystem;
using system::BundleLayout;

constexpr char log_target[] = "runtime::updater";

std::string errno_text() { return system::error_text(errno); }

// A fresh folder whose name no other attempt uses; made by mkdtemp, so 0700 until chmod.
Result<fs::path> fresh_folder(fs::path const& parent, std::string_view stem)
{
    auto pattern = (parent / fmt::format("{}XXXXXX", stem)).string();
    if (!::mkdtemp(pattern.data()))
        return fail(fmt::format("Failed to create a folder in {}: {}", parent.string(), errno_text()));
    return fs::path(pattern);
}

// Makes `link` point at `target` in one step: a new link under a unique name, renamed over
// the old one. rename() replaces the old link atomically, so readers see one or the other.
Result<> replace_link(fs::path const& link, fs::path const& target)
{
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto temporary = link.parent_path() / fmt::format(".{}-{}-{}", link.filename().string(), ::getpid(), counter++);
        if (::symlink(target.c_str(), temporary.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            return fail(fmt::format("Failed to create the link {}: {}", temporary.string(), errno_text()));
        }
        if (::rename(temporary.c_str(), link.c_str()) != 0) {
            auto cause = errno_text();
            ::unlink(temporary.c_str());
            return fail(fmt::format("Failed to switch {} to {}: {}", link.string(), target.string(), cause));
        }
        return {};
    }
    return fail(fmt::format("Failed to create a link beside {}", link.string()));
}

// Makes the switch durable before the program restarts into it.
void sync_folder(fs::path const& folder)
{
    system::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        (void)::fsync(fd.get());
}

void remove_quietly(fs::path const& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        log::warn(log_target, fmt::format("[Updater] Failed to remove {}: {}", path.string(), error.message()));
}

Result<> check_program(fs::path const& folder, BundleLayout const& bundle)
{
    auto program = folder / "bin" / bundle.program;
    struct stat info;
    if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
        return fail(fmt::format("The update holds no program bin/{}", bundle.program));
    return {};
}

// Keeps the new, the previous and the running version; everything else under versions/,
// left-overs of interrupted attempts included, goes.
void prune(BundleLayout const& bundle, std::string const& installed, std::optional<std::string> const& previous)
{
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(bundle.versions(), error)) {
        auto name = entry.path().filename().string();
        if (name == installed || name == previous || name == bundle.running_version)
            continue;
        remove_quietly(entry.path());
    }
}

} // namespace

Result<BundleLayout> replaceable_bundle(SystemServices& system, std::string_view product, std::string_view version)
{
    auto executable = TRY(system.executable_path());
    auto bundle = system::find_bundle(executable);
    if (!bundle)
        return fail(fmt::format("{} runs from {}, which is not an installation it updates itself; install version {} "
                                "by hand",
            product, executable.string(), version));
    if (::access(bundle->prefix.c_str(), W_OK) != 0 || ::access(bundle->versions().c_str(), W_OK) != 0)
        return fail(fmt::format("The installation in {} cannot be written; install version {} by hand",
            bundle->prefix.string(), version));
    // A package manager would put its files back, or lose track of them.
    auto owner = system.run_process({ "dpkg-query", "--search", executable.string() });
    if (owner && owner->exit_code == 0)
        return fail(fmt::format("The installation in {} belongs to the system's package manager; install version {} "
                                "by hand",
            bundle->prefix.string(), version));
    return *bundle;
}

Result<InstallOutcome> install_into_bundle(BundleLayout const& bundle, std::string const& version,
    std::span<std::uint8_t const> archive)
{
    InstallOutcome outcome { .previous = system::current_version(bundle) };
    // Installed already (an update that went on after the user put the restart off): what
    // is left is the restart.
    if (outcome.previous == version) {
        outcome.already_current = true;
        return outcome;
    }
    // At the depth of versions/<version>, so that the archive's relative links keep their
    // meaning when the folder is moved into place.
    auto staging = TRY(fresh_folder(bundle.versions(), ".staging-"));
    auto unpacked = [&]() -> Result<> {
        TRY_VOID(unpack_archive(archive, staging));
        TRY_VOID(check_program(staging, bundle));
        if (::chmod(staging.c_str(), 0755) != 0)
            return fail(fmt::format("Failed to set the mode of {}: {}", staging.string(), errno_text()));
        return {};
    }();
    if (!unpacked) {
        remove_quietly(staging);
        return fail(unpacked.error());
    }

    auto target = bundle.version_folder(version);
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
        // A version that was installed once and is no longer current: the new copy wins.
        auto aside = TRY(fresh_folder(bundle.versions(), ".old-"));
        if (::rename(target.c_str(), (aside / "old").c_str()) != 0) {
            remove_quietly(staging);
            return fail(fmt::format("Failed to move {} aside: {}", target.string(), errno_text()));
        }
    }
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        auto cause = errno_text();
        remove_quietly(staging);
        return fail(fmt::format("Failed to move the update into {}: {}", target.string(), cause));
    }
    sync_folder(bundle.versions());

    TRY_VOID(replace_link(bundle.current(), fs::path("versions") / version));
    if (!fs::exists(fs::symlink_status(bundle.launcher(), error)))
        TRY_VOID(replace_link(bundle.launcher(), bundle.launcher_target()));
    sync_folder(bundle.prefix);

    prune(bundle, version, outcome.previous);
    return outcome;
}

} // namespace runtime::updater
