#pragma once
// The logging facade. Until a file target is set, lines go nowhere. Each line is
// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC. Safe from any thread.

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
    std::string file_stem;          // ".log" is appended
    std::uint64_t max_file_size { 0 }; // tested once, when the target is set; 0: no limit
};

// Opens the file target (creating its folder). A file larger than the limit is deleted and
// begun anew. Replaces any earlier target.
Result<> set_file_target(FileTarget const& target);
// Closes the file target; later lines go nowhere.
void clear_target();
[[nodiscard]] std::filesystem::path current_file();

// The line as written, without its newline; `now` is Unix time in seconds.
[[nodiscard]] std::string format_line(std::int64_t now, std::string_view target, Level level, std::string_view message);

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void trace(std::string_view target, std::string_view message) { write(Level::Trace, target, message); }

} // namespace runtime::log
