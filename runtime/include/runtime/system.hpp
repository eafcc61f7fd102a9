#pragma once
// System services that are not windowing: known folders, the default handler for addresses
// and folders, notifications, URL-scheme registration, start on login, the single-instance
// hand-over, child processes and data protected for the current user. The Linux
// implementation follows the freedesktop conventions; tests use RecordingSystem. Safe from
// any thread.

#include "runtime/result.hpp"
#include "runtime/types.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

enum class KnownFolder {
    AppConfig,  // settings and saved cookies ($XDG_CONFIG_HOME/<identifier>)
    AppLog,     // the log file ($XDG_STATE_HOME/<identifier>/logs)
    AppData,    // the web engine's website data ($XDG_DATA_HOME/<identifier>)
    AppCache,   // the web engine's cache ($XDG_CACHE_HOME/<identifier>)
    Downloads,  // the user's download folder
    Temp,
    Resource,   // translations and other files installed beside the program
    Applications, // where .desktop files of the user go ($XDG_DATA_HOME/applications)
    Autostart,  // $XDG_CONFIG_HOME/autostart
};

struct ProcessOutput {
    int exit_code { 0 };
    std::string standard_output;
    std::string standard_error;
};

// What a second start hands to the first: its arguments (program path first) and its
// working directory.
using SecondInstanceHandler = std::function<void(std::vector<std::string> argv, std::string cwd)>;

enum class InstanceRole {
    Primary,    // this process holds the slot; later starts reach the handler
    Secondary,  // the arguments went to the running instance; this process should end
    Unanswered, // an instance holds the slot but did not take the arguments; this process
                // must end all the same, or the user has two instances
    Alone,      // the slot could not be used; this process runs without it
};

struct InstanceClaim {
    InstanceRole role { InstanceRole::Primary };
    std::string problem; // what went wrong, for Unanswered and Alone
};

class SystemServices {
public:
    virtual ~SystemServices() = default;

    [[nodiscard]] virtual Result<std::filesystem::path> known_folder(KnownFolder folder) const = 0;
    // The program's own executable, for scheme registration and start on login.
    [[nodiscard]] virtual Result<std::filesystem::path> executable_path() const = 0;
    // The program's command line as it was started, program path first.
    [[nodiscard]] virtual std::vector<std::string> arguments() const = 0;
    // Replaces the running program with a new start of its executable and arguments.
    // Returns only when that fails.
    virtual Result<> restart() = 0;

    virtual Result<> open_url(std::string const& url) = 0;
    virtual Result<> open_path(std::filesystem::path const& path) = 0;
    virtual Result<> show_notification(std::string const& title, std::string const& body) = 0;

    // Makes links of `scheme` start this program with the link as its only argument.
    virtual Result<> register_url_scheme(std::string const& scheme) = 0;

    virtual Result<> enable_autostart(std::vector<std::string> const& args) = 0;
    virtual Result<> disable_autostart() = 0;
    [[nodiscard]] virtual Result<bool> is_autostart_enabled() const = 0;

    // Claims the single-instance slot of `identifier` for the current user. As Primary,
    // `handler` is called (on a background thread) for every later start; as Secondary,
    // `argv` and `cwd` have been handed to the running instance.
    [[nodiscard]] virtual InstanceClaim claim_single_instance(std::vector<std::string> const& argv,
        std::string const& cwd, SecondInstanceHandler handler) = 0;

    // Runs a program without a shell and waits for it.
    virtual Result<ProcessOutput> run_process(std::vector<std::string> const& argv) = 0;

    // Data that only the current user can read back: sealed with a key that the desktop's
    // secret store (the freedesktop Secret Service) keeps for this program, created on first
    // use. None when the session has no secret store (or it has not answered within its
    // time, a prompt of its own unanswered), so that the caller decides whether to keep the
    // data unsealed; a failure when the store is there but refuses. The first use may wait
    // for the user to unlock the store, for a bounded time: call these from a worker thread.
    [[nodiscard]] virtual Result<std::optional<std::string>> protect_data(std::string_view plain) = 0;
    // What protect_data sealed. Fails when the store or its key is gone or the data changed.
    [[nodiscard]] virtual Result<std::string> unprotect_data(std::string_view sealed) = 0;
};

// True when `data` begins as protect_data's output does; such data is never the start of a
// JSON or other text file.
[[nodiscard]] bool is_protected_data(std::string_view data);

// The freedesktop implementation. `identifier` names the program's folders and socket, and
// the icon (when given) that its desktop entries show, installed in the user's icon theme.
[[nodiscard]] std::shared_ptr<SystemServices> make_linux_system(std::string identifier,
    std::string application_name, std::optional<Icon> icon = std::nullopt);

// A test double: folders under one root, every request recorded, failures on demand.
class RecordingSystem final : public SystemServices {
public:
    explicit RecordingSystem(std::filesystem::path root);

    [[nodiscard]] Result<std::filesystem::path> known_folder(KnownFolder folder) const override;
    [[nodiscard]] Result<std::filesystem::path> executable_path() const override;
    [[nodiscard]] std::vector<std::string> arguments() const override;
    // Records the request and returns: the test goes on in the same process.
    Result<> restart() override;
    Result<> open_url(std::string const& url) override;
    Result<> open_path(std::filesystem::path const& path) override;
    Result<> show_notification(std::string const& title, std::string const& body) override;
    Result<> register_url_scheme(std::string const& scheme) override;
    Result<> enable_autostart(std::vector<std::string> const& args) override;
    Result<> disable_autostart() override;
    [[nodiscard]] Result<bool> is_autostart_enabled() const override;
    // Primary, or Alone with the cause given to fail("claim_single_instance").
    [[nodiscard]] InstanceClaim claim_single_instance(std::vector<std::string> const& argv, std::string const& cwd,
        SecondInstanceHandler handler) override;
    Result<ProcessOutput> run_process(std::vector<std::string> const& argv) override;
    // Sealed as on Linux, with a key of this instance standing in for the secret store's.
    Result<std::optional<std::string>> protect_data(std::string_view plain) override;
    Result<std::string> unprotect_data(std::string_view sealed) override;

    // Test controls. An operation named in fail() fails with `cause` until cleared; names
    // are the method names above ("open_url", "known_folder:Downloads", ...).
    void fail(std::string const& operation, std::string cause);
    void clear_failures();
    // Runs `action` once, on the calling thread, when "known_folder:<Name>" is next asked
    // for, before it answers: a test can hold a caller there.
    void before_next(std::string const& operation, std::function<void()> action);
    void set_process_output(ProcessOutput output);
    // The command line arguments() gives (default: the executable alone).
    void set_arguments(std::vector<std::string> argv);
    // The path executable_path() gives (default: ROOT/bin/velk-qv).
    void set_executable_path(std::filesystem::path path);
    // Whether the session has a secret store (default: yes); without one protect_data
    // gives none and unprotect_data fails.
    void set_secret_store(bool available);

    struct Notification {
        std::string title;
        std::string body;
    };
    [[nodiscard]] std::vector<std::string> opened() const;          // urls and paths
    [[nodiscard]] std::vector<Notification> notifications() const;
    [[nodiscard]] std::vector<std::string> registered_schemes() const;
    [[nodiscard]] std::vector<std::vector<std::string>> processes() const;
    [[nodiscard]] int restarts() const;
    // Simulates a second start of the program.
    void start_second_instance(std::vector<std::string> argv, std::string cwd);

private:
    [[nodiscard]] std::optional<std::string> failure(std::string const& operation) const;

    std::filesystem::path m_root;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_failures;
    mutable std::vector<std::pair<std::string, std::function<void()>>> m_before;
    std::vector<std::string> m_opened;
    std::vector<Notification> m_notifications;
    std::vector<std::string> m_schemes;
    std::vector<std::vector<std::string>> m_processes;
    ProcessOutput m_process_output;
    std::vector<std::string> m_arguments;
    std::filesystem::path m_executable;
    int m_restarts { 0 };
    bool m_autostart { false };
    bool m_secret_store { true };
    std::string m_protection_key;
    SecondInstanceHandler m_second_instance;
};

} // namespace runtime
