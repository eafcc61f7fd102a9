#include "runtime/log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace runtime::log {

namespace {

struct Sink {
    std::mutex mutex;
    std::FILE* file { nullptr };
    std::filesystem::path path;
};

// Never destroyed: worker threads may still log while the process exits.
Sink& sink()
{
    static auto* instance = new Sink;
    return *instance;
}

} // namespace

char const* level_name(Level level)
{
    switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    }
    return "INFO";
}

std::string format_line(std::int64_t now, std::string_view target, Level level, std::string_view message)
{
    std::time_t seconds = static_cast<std::time_t>(now);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, target, level_name(level), message);
}

Result<> set_file_target(FileTarget const& target)
{
    std::error_code error;
    std::filesystem::create_directories(target.folder, error);
    if (error)
        return fail(fmt::format("failed to create log folder {}: {}", target.folder.string(), error.message()));
    auto path = target.folder / (target.file_stem + ".log");
    // The size limit is tested once, here: a file past it is begun anew.
    if (target.max_file_size > 0) {
        auto size = std::filesystem::file_size(path, error);
        if (!error && size > target.max_file_size)
            std::filesystem::remove(path, error);
    }
    std::FILE* file = std::fopen(path.c_str(), "ae");
    if (!file)
        return fail(fmt::format("failed to open log file {}: {}", path.string(), std::error_code(errno, std::generic_category()).message()));
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.file)
        std::fclose(s.file);
    s.file = file;
    s.path = path;
    return {};
}

void clear_target()
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.file)
        std::fclose(s.file);
    s.file = nullptr;
    s.path.clear();
}

std::filesystem::path current_file()
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    return s.path;
}

void write(Level level, std::string_view target, std::string_view message)
{
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    if (!s.file)
        return;
    auto line = format_line(now, target, level, message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fflush(s.file);
}

} // namespace runtime::log
