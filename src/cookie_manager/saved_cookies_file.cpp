/*
 * Reads and writes the saved cookies as one text, sealed by the system's secret store when it can
 * be. A write first seals the new text, then takes the folder's lock, looks at what is already
 * there with inspect(), and from that decides to refuse, to leave the file, to set it aside or
 * simply to replace it. Reading takes no lock and gives back the plain text without parsing it.
 * The clean-up functions share remove_leftovers() and hold the same lock as a write while they
 * delete.
 */
#include "cookie_manager/saved_cookies_file.hpp"

#include "config/config_store.hpp"
#include "runtime/file_io.hpp"
#include "cookie_manager/cookie_file_text.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::cookie_manager";

// What a save finds in the file's place before it replaces it.
struct Found {
    // Unreadable covers a file that cannot be read, cannot be unsealed or does not parse as
    // cookies; write() treats the three alike unless the file is sealed and no store answers.
    enum class Kind {
        Nothing,
        Cookies,
        Unreadable,
    };
    Kind kind { Kind::Nothing };
    // Makes write() refuse when it has only plain text to put in the file's place.
    bool sealed { false };
    // Whether it may be kept under a name of its own: a file or a link, not a folder.
    bool keepable { false };
    // Filled for Unreadable only, for the log.
    std::string cause;
};

bool exists_as_entry(std::filesystem::path const& path)
{
    // symlink_status() does not follow a link, so a link without a target counts as present;
    // read() then fails on it instead of reporting that no cookies were saved.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) && !error;
}

// `can_unseal`: the store has answered this save, so a sealed file's key is at hand.
Found inspect(runtime::App const& app, std::filesystem::path const& path, bool can_unseal)
{
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::exists(status))
        return {};
    bool keepable = std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status);
    // Carries `keepable` into every early return, so write() knows for each kind of failure
    // whether the entry can be set aside.
    auto unreadable = [&](std::string cause, bool sealed = false) {
        return Found { Found::Kind::Unreadable, sealed, keepable, std::move(cause) };
    };
    auto bytes = runtime::read_regular_file(path, saved_cookies_size_limit);
    if (!bytes)
        return unreadable(bytes.error());
    std::string plain;
    if (runtime::is_protected_data(*bytes)) {
        // Reported as sealed without trying to open it. write() then refuses, even for an empty
        // store, because its test for sealed files comes before the one for unreadable files.
        if (!can_unseal)
            return unreadable("it is sealed and no secret store answers", true);
        auto opened = app.system().unprotect_data(*bytes);
        if (!opened)
            return unreadable(opened.error(), true);
        plain = std::move(*opened);
    } else {
        plain = std::move(*bytes);
    }
    if (auto parsed = parse_cookie_file_text(plain); !parsed)
        return unreadable(parsed.error(), runtime::is_protected_data(*bytes));
    return Found { Found::Kind::Cookies, runtime::is_protected_data(*bytes), keepable, {} };
}

} // namespace

runtime::Result<std::filesystem::path> cookies_file_path(runtime::App const& app)
{
    auto folder = settings_folder(app);
    if (!folder)
        return runtime::fail("Failed to get app data dir: " + folder.error());
    return *folder / saved_cookies_file_name;
}

namespace {

runtime::Result<> remove_leftovers(std::filesystem::path const& path, bool kept_files_too)
{
    std::error_code error;
    // Without the folder there is nothing to remove, so this succeeds before it asks for a lock.
    if (!std::filesystem::is_directory(path.parent_path(), error))
        return {};
    // A save holds this lock while it writes, so the temporary file of a running save is not taken
    // for a leftover.
    auto lock = runtime::FolderLock::take(path.parent_path());
    if (!lock)
        return runtime::fail("could not lock the folder: " + lock.error());
    if (auto removed = runtime::remove_stale_temporaries(path); removed > 0)
        runtime::log::info(log_target, fmt::format("Removed {} temporary files of interrupted cookie saves", removed));
    if (!kept_files_too)
        return {};
    // For a path ending in "a.json" the prefix is "a.json.unreadable-"; it has to match the names
    // that keep_beside() gives, or the kept files would stay after a log-out.
    auto kept_prefix = path.filename().string() + ".unreadable-";
    for (auto const& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        if (!entry.path().filename().string().starts_with(kept_prefix))
            continue;
        // An entry that is already gone gives false without an error and is passed over. The first
        // real failure ends the loop, and the entries after it stay.
        if (std::filesystem::remove(entry.path(), error))
            runtime::log::info(log_target, "Deleted the kept cookies file " + entry.path().string());
        else if (error)
            return runtime::fail(entry.path().string() + ": " + error.message());
    }
    return {};
}

} // namespace

runtime::Result<> remove_stale_cookie_temporaries(std::filesystem::path const& path)
{
    return remove_leftovers(path, false);
}

runtime::Result<> remove_cookie_leftovers(std::filesystem::path const& path)
{
    return remove_leftovers(path, true);
}

runtime::Result<std::optional<std::string>> SavedCookiesFile::read(runtime::App const& app,
    std::filesystem::path const& path) const
{
    // No file is a success with an empty optional, so the caller can tell a first run from a
    // failed read.
    if (!exists_as_entry(path))
        return std::optional<std::string>();
    auto bytes = runtime::read_regular_file(path, saved_cookies_size_limit);
    if (!bytes)
        return runtime::fail("Failed to read cookies file: " + bytes.error());
    if (!runtime::is_protected_data(*bytes))
        return std::optional<std::string>(std::move(*bytes));
    auto plain = app.system().unprotect_data(*bytes);
    if (!plain)
        return runtime::fail("Failed to read cookies file: " + plain.error());
    return std::optional<std::string>(std::move(*plain));
}

runtime::Result<bool> SavedCookiesFile::write(runtime::App const& app, std::filesystem::path const& path,
    std::string const& text, std::size_t count)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return runtime::fail("Failed to create directory: " + error.message());

    // Before the folder's lock: the secret store may take its time, and settings saves
    // (the one at shutdown on the main thread among them) take that lock too.
    auto sealed = app.system().protect_data(text);
    // A failure to seal ends the save. Having no store is different: it is a success with an empty
    // optional, and the save can go on with plain text.
    if (!sealed)
        return runtime::fail("Failed to write cookies: " + sealed.error());

    auto lock = runtime::FolderLock::take(path.parent_path());
    if (!lock)
        return runtime::fail("Failed to write cookies: could not lock the folder: " + lock.error());
    // Done under the lock, so that no other save replaces the file between this look and the
    // replacement below. The last argument tells whether the store has just sealed the new text.
    auto found = inspect(app, path, sealed->has_value());
    // A sealed file may hold a session that the store opens again once it is there: plain
    // text in its place would lose it, and put the session where the store was meant to.
    if (found.sealed && !*sealed)
        return runtime::fail("Failed to write cookies: the saved cookies are sealed and no secret store answers to "
                             "seal new ones; the file is kept until one does");
    if (found.kind == Found::Kind::Unreadable) {
        if (count == 0) {
            runtime::log::warn(log_target,
                fmt::format("Kept the unreadable saved cookies file {} as it is, not replaced by an empty cookie store ({})",
                    path.string(), found.cause));
            return false;
        }
        // The old file must be out of the way before the new one is written; if that fails, the
        // save stops and the file stays in its place. An entry that is neither a file nor a link
        // is not moved, and the outcome is left to replace_file().
        if (found.keepable) {
            auto aside = runtime::keep_beside(path);
            if (!aside)
                return runtime::fail("Failed to write cookies: the unreadable file in its place: " + aside.error());
            runtime::log::warn(log_target,
                fmt::format("Kept the unreadable saved cookies file as {} ({})", aside->string(), found.cause));
        }
    }

    // exchange() gives the old value, so of several threads only one logs the warning. It runs
    // only when there is no store, so a sealed save does not use the warning up.
    if (!*sealed && !m_warned_unprotected.exchange(true))
        runtime::log::warn(log_target,
            "No secret store is available: saved cookies are written unprotected, readable by this user only");
    auto const& content = *sealed ? **sealed : text;
    if (auto written = runtime::replace_file(path, content, runtime::FileAccess::OwnerOnly); !written)
        return runtime::fail("Failed to write cookies: " + written.error());
    return true;
}

} // namespace velk
