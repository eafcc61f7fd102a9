#pragma once
// One reading of what the diagnostics record tells about the machine, from Linux's own
// sources: uname, /etc/os-release, /proc/cpuinfo and /proc/meminfo. The parsers take the
// files' texts, so that tests can give their own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::logs_export {

struct Processor {
    std::string brand;
    std::uint64_t mhz { 0 };
};

struct SystemReading {
    std::optional<std::string> os_version;     // PRETTY_NAME of os-release
    std::optional<std::string> kernel_release; // uname -r
    std::optional<std::string> architecture;   // uname -m
    std::vector<Processor> processors;         // one per logical processor
    std::uint64_t memory_total { 0 };          // bytes
    std::uint64_t memory_available { 0 };
    std::uint64_t swap_total { 0 };
    std::uint64_t swap_free { 0 };
};

// PRETTY_NAME, unquoted; else NAME and VERSION; none when neither is there.
[[nodiscard]] std::optional<std::string> parse_os_release(std::string_view text);
[[nodiscard]] std::vector<Processor> parse_cpuinfo(std::string_view text);
// Fills the four memory fields from the kB lines of /proc/meminfo.
void parse_meminfo(std::string_view text, SystemReading& reading);

// A fresh reading of the running system; `root` stands for "/".
[[nodiscard]] SystemReading read_system(std::filesystem::path const& root = "/");

} // namespace velk::logs_export
