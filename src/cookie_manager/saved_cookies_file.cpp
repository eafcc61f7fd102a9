#include "cookie_manager/saved_cookies_file.hpp"

#include "config/config_store.hpp"
#include "config/file_io.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::cookie_manager";

} // namespace

runtime::Result<std::filesystem::path> cookies_file_path(runtime::App const& app)
{
    auto folder = settings_folder(app);
    if (!folder)
        return runtime::fail("Failed to get app data dir: " + folder.error());
    return *folder / saved_cookies_file_name;
}

runtime::Result<std::optional<std::string>> SavedCookiesFile::read(runtime::App const& app,
    std::filesystem::path const& path) const
{
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::status(path, error)) || error)
        return std::optional<std::string>();
    auto bytes = read_file_bytes(path);
    if (!bytes)
        return runtime::fail("Failed to read cookies file: " + bytes.error());
    if (!runtime::is_protected_data(*bytes))
        return std::optional<std::string>(std::move(*bytes));
    auto plain = app.system().unprotect_data(*bytes);
    if (!plain)
        return runtime::fail("Failed to read cookies file: " + plain.error());
    return std::optional<std::string>(std::move(*plain));
}

runtime::Result<> SavedCookiesFile::write(runtime::App const& app, std::filesystem::path const& path,
    std::string const& text)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return runtime::fail("Failed to create directory: " + error.message());

    auto sealed = app.system().protect_data(text);
    if (!sealed)
        return runtime::fail("Failed to write cookies: " + sealed.error());
    if (!*sealed && !m_warned_unprotected.exchange(true))
        runtime::log::warn(log_target,
            "No secret store is available: saved cookies are written unprotected, readable by this user only");
    auto const& content = *sealed ? **sealed : text;
    if (auto written = replace_file(path, content, FileAccess::OwnerOnly); !written)
        return runtime::fail("Failed to write cookies: " + written.error());
    return {};
}

} // namespace velk
