/*
 * Plays the desktop from memory: opened links, notifications, schemes and started programs go into
 * lists that can be read back, and known folders are made below one root. An operation that can
 * fail first asks failure() for a cause left by fail(), and returns it without recording the call.
 * Otherwise it takes m_mutex, which guards the state that changes after construction, and writes
 * the call down. failure() locks the same mutex, so it has to be asked before that lock is taken.
 */
#include "runtime/system.hpp"

#include "system/sealed_data.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace runtime {

namespace {

// These names complete the operation key, as in "known_folder:AppData"; fail() and before_next()
// must be given the same spelling to match.
std::string_view folder_name(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::AppConfig: return "AppConfig";
    case KnownFolder::AppLog: return "AppLog";
    case KnownFolder::AppData: return "AppData";
    case KnownFolder::AppCache: return "AppCache";
    case KnownFolder::Downloads: return "Downloads";
    case KnownFolder::Temp: return "Temp";
    case KnownFolder::Resource: return "Resource";
    case KnownFolder::Applications: return "Applications";
    case KnownFolder::Autostart: return "Autostart";
    }
    return "Unknown";
}

// The subfolder under the root, not the key used for failures: AppLog is "AppLog" there and "logs"
// here.
std::string_view folder_below_root(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::AppConfig: return "config";
    case KnownFolder::AppLog: return "logs";
    case KnownFolder::AppData: return "data";
    case KnownFolder::AppCache: return "cache";
    case KnownFolder::Downloads: return "Downloads";
    case KnownFolder::Temp: return "tmp";
    case KnownFolder::Resource: return "resources";
    case KnownFolder::Applications: return "applications";
    case KnownFolder::Autostart: return "autostart";
    }
    return "unknown";
}

} // namespace

// `root` has been moved from by the time m_arguments and m_executable are built, so they read
// m_root, which must stay declared before them.
RecordingSystem::RecordingSystem(std::filesystem::path root)
    : m_root(std::move(root))
    , m_arguments { (m_root / "bin" / "velk-qv").string() }
    , m_executable(m_root / "bin" / "velk-qv")
{
}

// Matches the whole string and hands out a copy, since the entry may be replaced once the lock is
// gone. The entry stays, so the operation keeps failing until clear_failures().
std::optional<std::string> RecordingSystem::failure(std::string const& operation) const
{
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_failures.begin(), m_failures.end(), [&](auto const& entry) { return entry.first == operation; });
    if (found == m_failures.end())
        return std::nullopt;
    return found->second;
}

// An action runs once. Two for the same operation are used up in the order they were added, one
// per call.
void RecordingSystem::before_next(std::string const& operation, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    m_before.emplace_back(operation, std::move(action));
}

Result<std::filesystem::path> RecordingSystem::known_folder(KnownFolder folder) const
{
    auto const operation = fmt::format("known_folder:{}", folder_name(folder));
    // The action is taken out under the lock but run after it, so it may call this system, even to
    // set a failure that the check below then finds.
    std::function<void()> action;
    {
        std::lock_guard lock(m_mutex);
        auto& hooks = m_before;
        auto found = std::find_if(hooks.begin(), hooks.end(), [&](auto const& hook) { return hook.first == operation; });
        if (found != hooks.end()) {
            action = std::move(found->second);
            hooks.erase(found);
        }
    }
    if (action)
        action();
    if (auto cause = failure(operation))
        return runtime::fail(*cause);
    auto path = m_root / folder_below_root(folder);
    std::error_code error;
    // A folder that already exists is no error here, so repeated calls give the same path.
    std::filesystem::create_directories(path, error);
    if (error)
        return runtime::fail(fmt::format("Failed to create {}: {}", path.string(), error.message()));
    return path;
}

Result<std::filesystem::path> RecordingSystem::executable_path() const
{
    if (auto cause = failure("executable_path"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    return m_executable;
}

void RecordingSystem::set_executable_path(std::filesystem::path path)
{
    std::lock_guard lock(m_mutex);
    m_executable = std::move(path);
}

std::vector<std::string> RecordingSystem::arguments() const
{
    std::lock_guard lock(m_mutex);
    return m_arguments;
}

Result<> RecordingSystem::restart()
{
    if (auto cause = failure("restart"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    ++m_restarts;
    return {};
}

Result<> RecordingSystem::open_url(std::string const& url)
{
    if (auto cause = failure("open_url"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    m_opened.push_back(url);
    return {};
}

// Shares m_opened with open_url(), so opened() shows links and paths in the order they came.
Result<> RecordingSystem::open_path(std::filesystem::path const& path)
{
    if (auto cause = failure("open_path"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    m_opened.push_back(path.string());
    return {};
}

Result<> RecordingSystem::show_notification(std::string const& title, std::string const& body)
{
    if (auto cause = failure("show_notification"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    m_notifications.push_back({ title, body });
    return {};
}

Result<> RecordingSystem::register_url_scheme(std::string const& scheme)
{
    if (auto cause = failure("register_url_scheme"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    m_schemes.push_back(scheme);
    return {};
}

// The arguments are ignored; what is kept is the flag that is_autostart_enabled() reports.
Result<> RecordingSystem::enable_autostart(std::vector<std::string> const&)
{
    if (auto cause = failure("enable_autostart"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    m_autostart = true;
    return {};
}

Result<> RecordingSystem::disable_autostart()
{
    if (auto cause = failure("disable_autostart"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    m_autostart = false;
    return {};
}

Result<bool> RecordingSystem::is_autostart_enabled() const
{
    if (auto cause = failure("is_autostart_enabled"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    return m_autostart;
}

// A set failure is reported as running alone with that cause, and the handler is dropped.
// Otherwise the claim is always Primary, and a later claim replaces the earlier handler.
InstanceClaim RecordingSystem::claim_single_instance(std::vector<std::string> const&, std::string const&,
    SecondInstanceHandler handler)
{
    if (auto cause = failure("claim_single_instance"))
        return InstanceClaim { InstanceRole::Alone, *cause };
    std::lock_guard lock(m_mutex);
    m_second_instance = std::move(handler);
    return InstanceClaim { InstanceRole::Primary, {} };
}

// Starts nothing: notes the arguments and returns what set_process_output() last left, whatever
// the program.
Result<ProcessOutput> RecordingSystem::run_process(std::vector<std::string> const& argv)
{
    if (auto cause = failure("run_process"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    m_processes.push_back(argv);
    return m_process_output;
}

// An empty optional is success without a secret store, which callers must tell apart from an
// error.
Result<std::optional<std::string>> RecordingSystem::protect_data(std::string_view plain)
{
    if (auto cause = failure("protect_data"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    if (!m_secret_store)
        return std::optional<std::string>();
    // Made on first use and kept for later calls. The lock spans the check and the assignment, so
    // two first calls cannot each make a key and leave one result that no longer opens.
    if (m_protection_key.empty())
        m_protection_key = TRY(system::new_sealing_key());
    return std::optional<std::string>(TRY(system::seal(m_protection_key, plain)));
}

// Needs the key that protect_data() made in this object. Switching the store off and on again
// keeps that key, so data sealed before opens again.
Result<std::string> RecordingSystem::unprotect_data(std::string_view sealed)
{
    if (auto cause = failure("unprotect_data"))
        return runtime::fail(*cause);
    std::lock_guard lock(m_mutex);
    if (!m_secret_store)
        return runtime::fail("no secret store is available to open the protected data");
    if (m_protection_key.empty())
        return runtime::fail("the protection key is not in the secret store");
    return system::unseal(m_protection_key, sealed);
}

void RecordingSystem::set_secret_store(bool available)
{
    std::lock_guard lock(m_mutex);
    m_secret_store = available;
}

void RecordingSystem::fail(std::string const& operation, std::string cause)
{
    std::lock_guard lock(m_mutex);
    // Dropping the old entry keeps one cause per operation; failure() takes the first match and
    // would otherwise go on returning the old one.
    std::erase_if(m_failures, [&](auto const& entry) { return entry.first == operation; });
    m_failures.emplace_back(operation, std::move(cause));
}

void RecordingSystem::clear_failures()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

void RecordingSystem::set_process_output(ProcessOutput output)
{
    std::lock_guard lock(m_mutex);
    m_process_output = std::move(output);
}

void RecordingSystem::set_arguments(std::vector<std::string> argv)
{
    std::lock_guard lock(m_mutex);
    m_arguments = std::move(argv);
}

std::vector<std::string> RecordingSystem::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::vector<RecordingSystem::Notification> RecordingSystem::notifications() const
{
    std::lock_guard lock(m_mutex);
    return m_notifications;
}

std::vector<std::string> RecordingSystem::registered_schemes() const
{
    std::lock_guard lock(m_mutex);
    return m_schemes;
}

std::vector<std::vector<std::string>> RecordingSystem::processes() const
{
    std::lock_guard lock(m_mutex);
    return m_processes;
}

int RecordingSystem::restarts() const
{
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

// Plays a later start of the program. The handler is copied, not moved, so it can be called again;
// before a successful claim there is none and nothing happens.
void RecordingSystem::start_second_instance(std::vector<std::string> argv, std::string cwd)
{
    SecondInstanceHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_second_instance;
    }
    // Called outside the lock: the handler may well use this system itself.
    if (handler)
        handler(std::move(argv), std::move(cwd));
}

} // namespace runtime
