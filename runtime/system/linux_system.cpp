// The freedesktop implementation of the system services.

#include "runtime/engine_environment.hpp"
#include "runtime/system.hpp"

#include "runtime/log.hpp"

#include "system/app_icon.hpp"
#include "system/autostart.hpp"
#include "system/bundle_layout.hpp"
#include "system/data_protection.hpp"
#include "system/desktop_notification.hpp"
#include "system/process.hpp"
#include "system/single_instance.hpp"
#include "system/text_file.hpp"
#include "system/url_scheme.hpp"
#include "system/xdg_folders.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace runtime {

namespace {

// Answers the runtime's system requests for one application, whose identifier names its folders,
// desktop entry and icon. Most methods gather paths and names here and leave the work to the
// helpers in runtime::system.
class LinuxSystem final : public SystemServices {
public:
    LinuxSystem(std::string identifier, std::string application_name, std::optional<Icon> icon)
        : m_identifier(std::move(identifier))
        , m_application_name(std::move(application_name))
        , m_icon(std::move(icon))
        , m_protection(m_identifier, m_application_name)
    {
    }

    // The configuration, log, data and cache folders are the application's own, named by its
    // identifier; the others are shared, apart from Resource. TRY passes a failed lookup on to the
    // caller.
    Result<std::filesystem::path> known_folder(KnownFolder folder) const override
    {
        switch (folder) {
        case KnownFolder::AppConfig: return TRY(system::config_home()) / m_identifier;
        case KnownFolder::AppLog: return TRY(system::state_home()) / m_identifier / "logs";
        case KnownFolder::AppData: return TRY(system::data_home()) / m_identifier;
        case KnownFolder::AppCache: return TRY(system::cache_home()) / m_identifier;
        case KnownFolder::Downloads: return system::download_folder();
        case KnownFolder::Temp: return system::temp_folder();
        case KnownFolder::Resource: return resource_folder();
        case KnownFolder::Applications: return TRY(system::data_home()) / "applications";
        case KnownFolder::Autostart: return TRY(system::config_home()) / "autostart";
        }
        return fail("Unknown known folder");
    }

    // Follows the kernel's link to the running file rather than argv[0], which the caller of a
    // program may set freely. A name such as "/opt/app/bin/app (deleted)" comes back as
    // "/opt/app/bin/app".
    Result<std::filesystem::path> executable_path() const override
    {
        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return fail(fmt::format("Failed to find the executable: {}", error.message()));
        // An update that replaced the file leaves the kernel naming the old one "(deleted)";
        // the path itself is what a new start runs.
        auto text = path.string();
        constexpr std::string_view deleted = " (deleted)";
        if (text.ends_with(deleted))
            text.resize(text.size() - deleted.size());
        return std::filesystem::path(text);
    }

    // Each argument in the kernel's text ends with a zero byte, so "app\0\0x\0" gives "app", an
    // empty argument and "x". The list is empty when the text cannot be read, and callers must
    // allow for that.
    std::vector<std::string> arguments() const override
    {
        auto text = system::read_text_file("/proc/self/cmdline");
        std::vector<std::string> argv;
        if (!text || !*text)
            return argv;
        std::string_view rest = **text;
        while (!rest.empty()) {
            auto end = rest.find('\0');
            argv.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos)
                break;
            rest = rest.substr(end + 1);
        }
        return argv;
    }

    // Returns only on failure, since a successful execve replaces this process. The arguments are
    // kept, except that the first becomes the launcher's path.
    Result<> restart() override
    {
        // Through the bundle's launcher, so that a version installed meanwhile is what starts.
        auto executable = TRY(launcher_path());
        auto argv = arguments();
        if (argv.empty())
            argv.push_back(executable.string());
        else
            argv.front() = executable.string();
        // These point into the strings of argv, which must not change from here until execve.
        std::vector<char*> pointers;
        for (auto& argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        // execve discards the buffers of open stdio streams, so pending output has to be written
        // out first.
        std::fflush(nullptr);
        // Every descriptor of the runtime is opened close-on-exec, so the new image starts
        // clean; the single-instance socket it finds is stale and is taken over.
        auto environment = environment_for_other_programs();
        ::execve(executable.c_str(), pointers.data(), environment.data());
        return fail(fmt::format("Failed to restart {}: {}", executable.string(), system::error_text(errno)));
    }

    // The address is passed as an argument of its own, without a shell. Success means that
    // xdg-open was started, not that it could open the address.
    Result<> open_url(std::string const& url) override
    {
        // xdg-open would read a leading "-" as one of its options.
        if (url.empty() || url.front() == '-')
            return fail(fmt::format("Not an address: {}", url));
        return system::spawn_detached({ "xdg-open", url });
    }

    Result<> open_path(std::filesystem::path const& path) override
    {
        std::error_code error;
        // An absolute path does not depend on the working directory, and it starts with "/", so a
        // file named "-x" cannot be taken for an option. Whether the file exists is not checked
        // here.
        auto absolute = std::filesystem::absolute(path, error);
        if (error)
            return fail(fmt::format("Failed to open {}: {}", path.string(), error.message()));
        return system::spawn_detached({ "xdg-open", absolute.string() });
    }

    Result<> show_notification(std::string const& title, std::string const& body) override
    {
        return system::send_desktop_notification(m_application_name, title, body);
    }

    Result<> register_url_scheme(std::string const& scheme) override
    {
        system::SchemeHandler handler;
        handler.identifier = m_identifier;
        handler.application_name = m_application_name;
        handler.executable = TRY(launcher_path());
        // Empty when the icon could not be installed, and the registration still goes on; a
        // failure in one of the TRY lines ends it.
        handler.icon = installed_icon();
        handler.applications_folder = TRY(known_folder(KnownFolder::Applications));
        handler.config_folder = TRY(system::config_home());
        return system::register_scheme_handler(handler, scheme);
    }

    Result<> enable_autostart(std::vector<std::string> const& args) override
    {
        // The launcher comes first, then the caller's arguments: {"--hidden"} gives the launcher's
        // path followed by "--hidden".
        std::vector<std::string> argv { TRY(launcher_path()).string() };
        argv.insert(argv.end(), args.begin(), args.end());
        // Enabling, disabling and querying share the path from autostart_entry(), so they agree on
        // which file they mean.
        return system::write_autostart_entry(TRY(autostart_entry()), m_application_name, argv, installed_icon(), m_identifier);
    }

    Result<> disable_autostart() override { return system::remove_autostart_entry(TRY(autostart_entry())); }

    Result<bool> is_autostart_enabled() const override
    {
        return system::autostart_entry_enabled(TRY(autostart_entry()));
    }

    // Claims the slot for this process and keeps it as long as this object lives. A second claim,
    // or a failure to find the folder, is not an error for the caller: it gets the role Alone with
    // the reason.
    InstanceClaim claim_single_instance(std::vector<std::string> const& argv, std::string const& cwd,
        SecondInstanceHandler handler) override
    {
        // Held over the whole claim, so two threads cannot both find the slot free.
        std::lock_guard lock(m_mutex);
        if (m_instance_slot)
            return InstanceClaim { InstanceRole::Alone, "The single-instance slot is already claimed" };
        auto folder = system::instance_folder(m_identifier);
        if (!folder)
            return InstanceClaim { InstanceRole::Alone, folder.error() };
        auto claimed = system::claim_instance(*folder, argv, cwd, std::move(handler));
        // Only a slot that is not null blocks later calls; after a claim that gave none, the next
        // call tries again.
        m_instance_slot = std::move(claimed.slot);
        return claimed.claim;
    }

    // Blocks the calling thread until the program has closed its output and ended, so a program
    // that stays open holds the caller. The exit code is 128 plus the signal's number when a
    // signal ended it, such as 137 for signal 9.
    Result<ProcessOutput> run_process(std::vector<std::string> const& argv) override
    {
        return system::run_and_capture(argv);
    }

    Result<std::optional<std::string>> protect_data(std::string_view plain) override
    {
        return m_protection.protect(plain);
    }

    Result<std::string> unprotect_data(std::string_view sealed) override { return m_protection.unprotect(sealed); }

private:
    // What the desktop entry, start on login and a restart run: a bundle's launcher, which
    // leads to whichever version is current, or else the executable itself.
    Result<std::filesystem::path> launcher_path() const { return system::launch_path(TRY(executable_path())); }

    // The name that desktop entries give as their Icon, once the icon lies where the icon
    // theme finds it; none without an icon or when it cannot be written there (the entry
    // then shows the desktop's generic icon, and the next registration tries again).
    std::string installed_icon() const
    {
        if (!m_icon)
            return {};
        // TRY returns from the function around it, and installed_icon() gives a plain string, so
        // the lambda provides a Result for the failure to land in.
        auto installed = [&]() -> Result<> {
            return system::install_app_icon(TRY(system::data_home()), m_identifier, *m_icon);
        }();
        if (!installed) {
            log::warn("runtime::system", fmt::format("Failed to install the program's icon: {}", installed.error()));
            return {};
        }
        return m_identifier;
    }

    Result<std::filesystem::path> autostart_entry() const
    {
        return TRY(known_folder(KnownFolder::Autostart)) / fmt::format("{}.desktop", m_identifier);
    }

    // Prefers "resources" beside the executable, then the shared folder of an installed program:
    // for /usr/bin/app these are /usr/bin/resources and /usr/share/ plus the identifier. When
    // neither is a directory, the first is returned all the same, so the caller must expect a path
    // that does not exist. It starts from the executable and not the launcher, which ties the
    // resources to the running version.
    Result<std::filesystem::path> resource_folder() const
    {
        auto folder = TRY(executable_path()).parent_path();
        auto beside = folder / "resources";
        auto installed = folder.parent_path() / "share" / m_identifier;
        // With an error code, a folder that cannot be examined counts as missing instead of
        // throwing.
        std::error_code error;
        if (!std::filesystem::is_directory(beside, error) && std::filesystem::is_directory(installed, error))
            return installed;
        return beside;
    }

    std::string m_identifier;
    std::string m_application_name;
    std::optional<Icon> m_icon;
    // Guards m_instance_slot alone.
    std::mutex m_mutex;
    std::unique_ptr<system::InstanceSlot> m_instance_slot;
    // Must stay below m_identifier and m_application_name: members are initialised in the order
    // they are declared, and the constructor builds this one from those two after the parameters
    // have been moved into them.
    system::DataProtection m_protection;
};

} // namespace

// The class is local to its source, so callers hold it only through the SystemServices interface.
std::shared_ptr<SystemServices> make_linux_system(std::string identifier, std::string application_name,
    std::optional<Icon> icon)
{
    return std::make_shared<LinuxSystem>(std::move(identifier), std::move(application_name), std::move(icon));
}

} // namespace runtime
