#pragma once
// The logging facade. Until a file target is set, lines go nowhere (or wait for it, see
// hold_lines_until_target). When the file stops taking lines, the rest go to standard
// error, after one line that says why. Each line is "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in
// UTC. Safe from any thread.

#include "runtime/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace runtime::log {

enum class Level {
    Error = 1,
    Warn,
    Info,
    Debug,
    Trace,
};

[[nodiscard]] char const* level_name(Level);

struct FileTarget {
    std::filesystem::path folder;
    std::string file_stem;             // ".log" is appended
    std::uint64_t max_file_size { 0 }; // per file; 0: no limit
};

// Opens the file target (creating its folder). Replaces any earlier target. The file never
// grows past the limit: when a line would carry it past, the file is renamed to the stem
// with ".1.log" (replacing the previous one) and begun anew; a file found past the limit
// is moved aside so at once. A line longer than the limit is cut to it.
Result<> set_file_target(FileTarget const& target);
// Writes the lines to standard error instead, for a program whose log file cannot be
// opened; the held lines go there first. Replaces any earlier target.
void set_standard_error_target();
// Closes the file target; later lines go nowhere.
void clear_target();
[[nodiscard]] std::filesystem::path current_file();

// Keeps the lines written from now until the first file target is set (a bounded number)
// and writes them into that file first, so that what start-up logs before the log file is
// known is not lost. A process that never sets a target loses them.
void hold_lines_until_target();

// The line as written, without its newline; `now` is Unix time in seconds. Target and
// message are written with their control characters escaped (see escape_controls).
[[nodiscard]] std::string format_line(std::int64_t now, std::string_view target, Level level, std::string_view message);

// `text` with every control character (C0, DEL, C1) written as an escape: "\n", "\r",
// "\t" or "\u{1b}", and each byte that is not part of well-formed UTF-8 as "\xXX". Outside
// values (deep links, addresses, page texts) reach log lines, and a raw line break in one
// would start a line that the log's readers take for the program's own.
[[nodiscard]] std::string escape_controls(std::string_view text);

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void trace(std::string_view target, std::string_view message) { write(Level::Trace, target, message); }

} // namespace runtime::log
