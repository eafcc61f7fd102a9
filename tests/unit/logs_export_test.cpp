// The support bundle: the diagnostics record from the machine's own sources, the archive's
// entries and name, where it is built, and what is left after a failure.

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "commands/invoke_handler.hpp"
#include "logs_export/system_info.hpp"
#include "logs_export/system_reading.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <regex>

using runtime::Json;
using testsupport::TestApp;

namespace {

namespace logs_export = velk::logs_export;

// Two parts are tested here: turning the machine's readings into the diagnostics record, and
// exporting that record with the log files as an archive. The first runs the parsers on fixed
// texts, fills a reading from them and compares the finished JSON character by character. The
// second writes log files into the test application's folders, calls export_logs as "main" and
// opens the resulting archive with libzip. Injected failures then show which errors are reported
// and whether an archive remains.
constexpr char cpuinfo[] = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
                           "cpu MHz\t\t: 2199.998\n\nprocessor\t: 1\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
                           "cpu MHz\t\t: 2400.000\n\n";
// In kB, chosen to tell the fields apart: MemAvailable is about four times MemFree, so a mix-up of
// the two would show in the results.
constexpr char meminfo[] = "MemTotal:       16384100 kB\nMemFree:         1000000 kB\nMemAvailable:    4096000 kB\n"
                           "SwapTotal:       2097152 kB\nSwapFree:        1048576 kB\n";

TEST(SystemInfo, LinuxSourcesAreRead)
{
    EXPECT_EQ(logs_export::parse_os_release("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
        "Debian GNU/Linux 12 (bookworm)");
    // Without PRETTY_NAME the name is put together from NAME and VERSION. Comment lines are
    // skipped, and unquoted, single-quoted and double-quoted values are all accepted.
    EXPECT_EQ(logs_export::parse_os_release("# comment\nNAME=Fedora\nVERSION='40 (Forty)'\n"), "Fedora 40 (Forty)");
    EXPECT_EQ(logs_export::parse_os_release(""), std::nullopt);

    auto processors = logs_export::parse_cpuinfo(cpuinfo);
    ASSERT_EQ(processors.size(), 2u);
    EXPECT_EQ(processors[0].brand, "Intel(R) Xeon(R) CPU @ 2.20GHz");
    // The fraction is cut off, not rounded: 2199.998 gives 2199.
    EXPECT_EQ(processors[0].mhz, 2199u);
    EXPECT_EQ(processors[1].mhz, 2400u);
    EXPECT_TRUE(logs_export::parse_cpuinfo("").empty());

    logs_export::SystemReading reading;
    logs_export::parse_meminfo(meminfo, reading);
    // The source counts in kB and the reading in bytes, hence the factor 1024.
    EXPECT_EQ(reading.memory_total, 16384100ull * 1024);
    EXPECT_EQ(reading.memory_available, 4096000ull * 1024);
    EXPECT_EQ(reading.swap_total, 2097152ull * 1024);
    EXPECT_EQ(reading.swap_free, 1048576ull * 1024);

    // The running machine gives at least its kernel and processors.
    auto live = logs_export::read_system();
    EXPECT_TRUE(live.kernel_release.has_value());
    EXPECT_FALSE(live.processors.empty());
    EXPECT_GT(live.memory_total, 0u);
}

TEST(SystemInfo, TheRecordHasEveryFieldInKeyOrder)
{
    logs_export::SystemReading reading;
    reading.os_version = "Debian GNU/Linux 12 (bookworm)";
    reading.kernel_release = "6.1.0-18-amd64";
    reading.architecture = "x86_64";
    reading.processors = logs_export::parse_cpuinfo(cpuinfo);
    logs_export::parse_meminfo(meminfo, reading);
    // The expected text fixes key order and indentation as well as values. Used memory is total
    // less available: 16384100 - 4096000 = 12288100 kB, and divided by 1048576 that is 11.72. Used
    // swap is 2097152 - 1048576 = 1048576 kB, or 1.00. The core count is the number of processor
    // records, and the frequency comes from the first of them.
    auto text = logs_export::system_info_text({ .app_version = "0.5.1", .reading = reading,
        .engine = { "WebKitGTK", "2.50.6" }, .timestamp = "2026-12-16 14:30:00" });
    EXPECT_EQ(text, R"json({
  "application": {
    "name": "VELK Desktop",
    "version": "0.5.1"
  },
  "export_info": {
    "purpose": "Diagnostic information for troubleshooting",
    "timestamp": "2026-12-16 14:30:00"
  },
  "system": {
    "cpu": {
      "brand": "Intel(R) Xeon(R) CPU @ 2.20GHz",
      "core_count": 2,
      "frequency": "2199 MHz"
    },
    "memory": {
      "available_gb": "3.91",
      "total_gb": "15.63",
      "used_gb": "11.72"
    },
    "os": {
      "architecture": "x86_64",
      "kernel_version": "6.1.0-18-amd64",
      "name": "Linux",
      "version": "Debian GNU/Linux 12 (bookworm)"
    },
    "swap": {
      "total_gb": "2.00",
      "used_gb": "1.00"
    }
  },
  "webview": {
    "engine": "WebKitGTK",
    "version": "2.50.6"
  }
})json");
    // Nothing read: every value has its fallback.
    auto empty = Json::parse(logs_export::system_info_text({ .app_version = "0.5.1" }));
    // The core count stays a number and the sizes stay text with two decimals, so a reader of the
    // record meets the same types whether or not the machine could be read.
    EXPECT_EQ(empty["system"]["cpu"], (Json { { "brand", "Unknown" }, { "core_count", 0 }, { "frequency", "Unknown" } }));
    EXPECT_EQ(empty["system"]["os"]["version"], "Unknown");
    EXPECT_EQ(empty["system"]["os"]["kernel_version"], "Unknown");
    EXPECT_EQ(empty["system"]["memory"]["used_gb"], "0.00");
    EXPECT_EQ(empty["webview"]["version"], "Unknown (not installed or error reading version)");
}

struct Entry {
    std::string name;
    std::string content;
};

// Reads the whole archive into memory. One that cannot be opened gives an empty list, which the
// caller's check on the number of entries then catches. Each entry is also expected to be
// deflated.
std::vector<Entry> entries_of(std::filesystem::path const& archive_path)
{
    std::vector<Entry> out;
    int error = 0;
    auto* archive = zip_open(archive_path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string content(stat.size, '\0');
        auto* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, content.data(), stat.size);
        zip_fclose(file);
        EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
        // The name is copied into a string here because stat.name points to memory owned by the
        // archive handle, which is given up after the loop.
        out.push_back({ stat.name, content });
    }
    zip_discard(archive);
    return out;
}

class LogsExportTest : public ::testing::Test {
protected:
    // Both folder helpers dereference the lookup without testing it. A test that makes a folder
    // lookup fail must therefore clear the failure before it calls the matching helper again.
    std::filesystem::path logs() { return *m_app.system().known_folder(runtime::KnownFolder::AppLog); }
    std::filesystem::path downloads() { return *m_app.system().known_folder(runtime::KnownFolder::Downloads); }

    std::vector<std::string> download_files()
    {
        std::vector<std::string> out;
        // With an error code the iterator does not throw: a downloads folder that does not exist
        // yet simply counts as empty. The names are sorted because directory order is unspecified.
        std::error_code ignored;
        for (auto const& entry : std::filesystem::directory_iterator(downloads(), ignored))
            out.push_back(entry.path().filename().string());
        std::ranges::sort(out);
        return out;
    }

    runtime::Reply export_logs() { return m_app.driver().invoke("main", "export_logs"); }

    TestApp m_app { [](runtime::Builder& builder) { builder.invoke_handler(velk::invoke_handler); } };
};

TEST_F(LogsExportTest, TheArchiveHoldsTheRecordAndEveryLogFile)
{
    testsupport::write_text(logs() / "velk-qv.log", "line one\n");
    testsupport::write_text(logs() / "old" / "velk-qv.1.log", "older\n");
    // An empty folder adds no entry, which is why three are expected below: the record and two log
    // files.
    std::filesystem::create_directories(logs() / "empty");

    auto reply = export_logs();
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // Needs a variable of its own, because match keeps iterators into this string and is read
    // after the regex has run.
    auto text = reply.value.get<std::string>();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, std::regex("Logs exported successfully to: (.*/velk-qv-desktop-logs_[0-9]{8}_[0-9]{6}\\.zip)")))
        << text;
    std::filesystem::path archive = match[1].str();
    EXPECT_EQ(archive.parent_path(), downloads());
    // The archive is the only file in the folder, so nothing temporary was left beside it.
    EXPECT_EQ(download_files(), std::vector<std::string> { archive.filename().string() });

    auto entries = entries_of(archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "system_info.json");
    auto record = Json::parse(entries[0].content);
    EXPECT_EQ(record["application"]["version"], "0.5.1");
    EXPECT_EQ(record["system"]["os"]["name"], "Linux");
    // The record is always expected first, but the log files may follow in either order, so their
    // names are sorted before the comparison. Files in subfolders keep their relative path.
    std::vector<std::string> names { entries[1].name, entries[2].name };
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "old/velk-qv.1.log", "velk-qv.log" }));
    for (auto const& entry : entries) {
        if (entry.name == "velk-qv.log") {
            EXPECT_EQ(entry.content, "line one\n");
        }
    }
    EXPECT_EQ(m_app.system().opened(), std::vector<std::string> { downloads().string() });

    // A second export within the same second gets a name of its own.
    auto second = export_logs();
    ASSERT_TRUE(second.ok);
    EXPECT_NE(second.value, reply.value);
    EXPECT_EQ(download_files().size(), 2u);
}

TEST_F(LogsExportTest, AFailedExportLeavesNothingBehind)
{
    m_app.system().fail("known_folder:AppLog", "no state folder");
    auto unnamed = export_logs();
    EXPECT_FALSE(unnamed.ok);
    EXPECT_EQ(unnamed.value, "Failed to get logs directory: no state folder");
    m_app.system().clear_failures();

    testsupport::write_text(logs() / "velk-qv.log", "x");
    // The byte 0xff never occurs in valid UTF-8, yet Linux accepts it in a file name. One such
    // name fails the whole export, even though the other log file could have been stored.
    testsupport::write_text(logs() / "bad\xff.log", "x");
    auto invalid = export_logs();
    EXPECT_FALSE(invalid.ok);
    EXPECT_EQ(invalid.value, "Invalid file name");
    EXPECT_EQ(download_files(), std::vector<std::string> {});
    std::filesystem::remove(logs() / "bad\xff.log");

    m_app.system().fail("known_folder:Downloads", "no folder");
    // This message leaves out the injected reason "no folder", unlike those for the logs directory
    // and for opening the folder, which append theirs.
    EXPECT_EQ(export_logs().value, "Could not determine downloads directory");
    m_app.system().clear_failures();

    // The folder that will not open is reported; the archive is in place all the same.
    m_app.system().fail("open_path", "no file manager");
    auto unopened = export_logs();
    EXPECT_FALSE(unopened.ok);
    EXPECT_EQ(unopened.value, "Failed to open downloads folder: no file manager");
    // The one file comes from this last export; the three failures before it added none.
    EXPECT_EQ(download_files().size(), 1u);
}

} // namespace
