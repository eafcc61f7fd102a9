#include "runtime/log.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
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
    std::filesystem::path path;     // empty while lines go to standard error
    std::filesystem::path previous; // what a rotation renames the file to
    std::uint64_t max_file_size { 0 };
    std::uint64_t size { 0 }; // of the file, as far as this process knows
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
    if (s.fd > STDERR_FILENO)
        ::close(s.fd);
    s.fd = -1;
    s.path.clear();
    s.previous.clear();
    s.size = 0;
}

// 0, or the errno of the failure.
int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

int open_for_append(std::filesystem::path const& path)
{
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

std::uint64_t file_size(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool same_file(int fd, std::filesystem::path const& path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

// Moves the file aside as the previous one (replacing the one before) and begins it anew.
// Another process that writes the same file keeps writing the renamed one until it comes
// to rotate and finds the name taken by a newer file, which it then opens instead of
// moving that one aside: its lines are not lost either.
void rotate(Sink& s)
{
    if (same_file(s.fd, s.path))
        ::rename(s.path.c_str(), s.previous.c_str());
    int fd = open_for_append(s.path);
    if (fd < 0) {
        // Carry on in the file we have; the limit is tried again after as many bytes more.
        s.size = 0;
        return;
    }
    ::close(s.fd);
    s.fd = fd;
    s.size = file_size(fd);
}

// A line no longer than the limit, cut at a character boundary: a single line could
// otherwise carry the file past it by itself.
void fit_line(std::string& line, std::uint64_t max_file_size)
{
    constexpr std::string_view cut_mark = "...\n";
    if (max_file_size == 0 || line.size() <= max_file_size || max_file_size <= cut_mark.size())
        return;
    auto keep = static_cast<std::size_t>(max_file_size) - cut_mark.size();
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xc0) == 0x80)
        --keep;
    line.resize(keep);
    line += cut_mark;
}

std::string notice_line(std::string_view message)
{
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return format_line(now, "runtime::log", Level::Error, message) + "\n";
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
    int fd = open_for_append(path);
    if (fd < 0)
        return fail(fmt::format("failed to open log file {}: {}", path.string(), std::strerror(errno)));
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    close_file(s);
    s.fd = fd;
    s.path = path;
    s.previous = target.folder / (target.file_stem + ".1.log");
    s.max_file_size = target.max_file_size;
    s.size = file_size(fd);
    // A file left past the limit (the run before ended without rotating it) is kept as
    // the previous one: it may hold what a crash left to read.
    if (s.max_file_size > 0 && s.size > s.max_file_size)
        rotate(s);
    for (auto& line : s.held) {
        fit_line(line, s.max_file_size);
        if (s.max_file_size > 0 && s.size > 0 && s.size + line.size() > s.max_file_size)
            rotate(s);
        if (write_all(s.fd, line) == 0)
            s.size += line.size();
    }
    s.held.clear();
    s.holding = false;
    return {};
}

void set_standard_error_target()
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    close_file(s);
    s.fd = STDERR_FILENO;
    s.max_file_size = 0;
    for (auto const& line : s.held)
        (void)write_all(s.fd, line);
    s.held.clear();
    s.holding = false;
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
    if (s.fd < 0) {
        s.held.push_back(std::move(line));
        return;
    }
    if (s.path.empty()) {
        (void)write_all(s.fd, line);
        return;
    }
    fit_line(line, s.max_file_size);
    if (s.max_file_size > 0 && s.size > 0 && s.size + line.size() > s.max_file_size)
        rotate(s);
    if (auto failed = write_all(s.fd, line); failed != 0) {
        // The file took lines before and takes none now (a full disk, a mount made read-only):
        // the rest of the run goes to standard error, which says so once.
        auto path = s.path;
        close_file(s);
        s.fd = STDERR_FILENO;
        s.max_file_size = 0;
        (void)write_all(s.fd,
            notice_line(fmt::format("The log file {} cannot be written ({}); logging to standard error instead",
                path.string(), std::strerror(failed))));
        (void)write_all(s.fd, line);
        return;
    }
    s.size += line.size();
}

} // namespace runtime::log
