#include "runtime/log.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace runtime::log {

namespace {

// Start-up logs only a few lines before the log file is known; past this many the
// earliest are the ones that matter.
constexpr std::size_t max_held_lines = 200;

struct Sink {
    std::mutex mutex;
    int fd { -1 };
    std::filesystem::path path;
    bool holding { false };
    std::deque<std::string> held;
};

// Never destroyed: worker threads may still log while the process exits.
Sink& sink()
{
    static auto* instance = new Sink;
    return *instance;
}

void close_file(Sink& s)
{
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    s.path.clear();
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return; // a log line that cannot be written is dropped; there is nowhere to say so
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

int open_for_append(std::filesystem::path const& path)
{
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Every process that writes the file holds a shared lock on it for as long as it does, so
// a start that finds the file too large deletes it only when no one else still writes it.
int open_log_file(std::filesystem::path const& path, std::uint64_t max_file_size)
{
    int fd = open_for_append(path);
    if (fd < 0)
        return fd;
    struct stat info {};
    if (max_file_size > 0 && ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > max_file_size
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlink(path.c_str());
        ::close(fd);
        fd = open_for_append(path);
        if (fd < 0)
            return fd;
    }
    ::flock(fd, LOCK_SH | LOCK_NB);
    return fd;
}

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point,
// or 0 when it is not one.
std::size_t utf8_sequence(std::string_view text, std::uint32_t& code)
{
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
    if (length == 0 || length > text.size())
        return 0;
    code = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3f);
    }
    static constexpr std::uint32_t minimum[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < minimum[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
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

std::string escape_controls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::uint32_t code = 0;
        auto length = utf8_sequence(text, code);
        if (length == 0) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
            continue;
        }
        if (code == '\n')
            out += "\\n";
        else if (code == '\r')
            out += "\\r";
        else if (code == '\t')
            out += "\\t";
        else if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
            out += fmt::format("\\u{{{:x}}}", code);
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string format_line(std::int64_t now, std::string_view target, Level level, std::string_view message)
{
    std::time_t seconds = static_cast<std::time_t>(now);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, escape_controls(target), level_name(level),
        escape_controls(message));
}

Result<> set_file_target(FileTarget const& target)
{
    std::error_code error;
    std::filesystem::create_directories(target.folder, error);
    if (error)
        return fail(fmt::format("failed to create log folder {}: {}", target.folder.string(), error.message()));
    auto path = target.folder / (target.file_stem + ".log");
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    // Our own earlier hold on the file must not count as another writer's.
    close_file(s);
    int fd = open_log_file(path, target.max_file_size);
    if (fd < 0)
        return fail(fmt::format("failed to open log file {}: {}", path.string(), std::strerror(errno)));
    s.fd = fd;
    s.path = path;
    for (auto const& line : s.held)
        write_all(s.fd, line);
    s.held.clear();
    s.holding = false;
    return {};
}

void clear_target()
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    close_file(s);
}

std::filesystem::path current_file()
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    return s.path;
}

void hold_lines_until_target()
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.fd < 0)
        s.holding = true;
}

void write(Level level, std::string_view target, std::string_view message)
{
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.fd < 0 && !(s.holding && s.held.size() < max_held_lines))
        return;
    auto line = format_line(now, target, level, message);
    line.push_back('\n');
    if (s.fd < 0)
        s.held.push_back(std::move(line));
    else
        write_all(s.fd, line);
}

} // namespace runtime::log
