/*
 * Turns one reading of the machine, together with the program's version, the web engine and the
 * time, into the text of the diagnostics record. build_system_info collects the live inputs and
 * passes them to system_info_text, which queries nothing itself, so equal sources give equal text.
 * Sizes become strings with two decimals, and an absent value is written as a fallback word
 * instead of being left out, which keeps the set of keys the same from one machine to another.
 */
#include "logs_export/system_info.hpp"

#include "runtime/context.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>

namespace velk::logs_export {

namespace {

// Divides by 1024 three times, so the unit is binary: 1610612736 bytes gives "1.50". The result is
// text, so the record holds a JSON string here, not a number.
std::string gigabytes(std::uint64_t bytes)
{
    return fmt::format("{:.2f}", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
}

} // namespace

std::string local_time_now(char const* format)
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[64];
    // strftime returns 0 when the result does not fit in the buffer, whose contents are then
    // unspecified. Building the string from the length gives an empty string in that case.
    auto length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

std::string system_info_text(SystemInfoSources const& sources)
{
    auto const& reading = sources.reading;
    // A plain (sorted) JSON map: the record's keys come out in byte order.
    nlohmann::json info;
    info["application"]["name"] = "VELK Desktop";
    info["application"]["version"] = sources.app_version;
    info["export_info"]["purpose"] = "Diagnostic information for troubleshooting";
    info["export_info"]["timestamp"] = sources.timestamp;

    auto& cpu = info["system"]["cpu"];
    // The first processor speaks for the whole machine in brand and frequency; the list's size
    // gives the count.
    auto const* first = reading.processors.empty() ? nullptr : &reading.processors.front();
    cpu["brand"] = first && !first->brand.empty() ? first->brand : "Unknown";
    cpu["core_count"] = reading.processors.size();
    cpu["frequency"] = first ? fmt::format("{} MHz", first->mhz) : "Unknown";

    // The fields are unsigned, so an available amount above the total would make the subtraction
    // below wrap to a huge number. With the clamp, a missing total (0) gives 0.00 used.
    auto available = std::min(reading.memory_available, reading.memory_total);
    auto& memory = info["system"]["memory"];
    memory["available_gb"] = gigabytes(available);
    memory["total_gb"] = gigabytes(reading.memory_total);
    memory["used_gb"] = gigabytes(reading.memory_total - available);

    auto& os = info["system"]["os"];
    os["architecture"] = reading.architecture.value_or("Unknown");
    os["kernel_version"] = reading.kernel_release.value_or("Unknown");
    os["name"] = "Linux";
    os["version"] = reading.os_version.value_or("Unknown");

    auto swap_free = std::min(reading.swap_free, reading.swap_total);
    info["system"]["swap"]["total_gb"] = gigabytes(reading.swap_total);
    info["system"]["swap"]["used_gb"] = gigabytes(reading.swap_total - swap_free);

    info["webview"]["engine"] = sources.engine.name.empty() ? "Unknown" : sources.engine.name;
    info["webview"]["version"] = sources.engine.version.empty() ? "Unknown (not installed or error reading version)"
                                                                : sources.engine.version;
    try {
        // The replace handler swaps invalid UTF-8, which a system file may contain, for the
        // replacement character; the default handler would throw.
        return info.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (nlohmann::json::exception const&) {
        return "{}";
    }
}

std::string build_system_info(runtime::App const& app)
{
    return system_info_text({
        .app_version = app.context().version,
        .reading = read_system(),
        .engine = app.engine(),
        .timestamp = local_time_now("%Y-%m-%d %H:%M:%S"),
    });
}

} // namespace velk::logs_export
