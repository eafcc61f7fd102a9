#pragma once
// The diagnostics record "system_info.json" that support staff read first: the program's
// version, the machine (operating system, processors, memory, swap) and the web engine.

#include "logs_export/system_reading.hpp"

#include "runtime/app.hpp"
#include "runtime/types.hpp"

#include <string>

namespace velk::logs_export {

struct SystemInfoSources {
    std::string app_version;
    SystemReading reading;
    runtime::EngineInfo engine;
    std::string timestamp; // local time, "%Y-%m-%d %H:%M:%S"
};

// Pretty JSON (two-space indent), every map's keys in byte order; unknown values have
// their fallbacks, so it never fails.
[[nodiscard]] std::string system_info_text(SystemInfoSources const& sources);
// The record for the running program and machine, read now.
[[nodiscard]] std::string build_system_info(runtime::App const& app);

// `format` (strftime) of the local time now.
[[nodiscard]] std::string local_time_now(char const* format);

} // namespace velk::logs_export
