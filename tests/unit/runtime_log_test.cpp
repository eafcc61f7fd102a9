// The log file: what outside values can do to a line, the lines of start-up written before
// the file is known, and the size check when another process still writes the file.

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

using testsupport::read_text;

TEST(LogEscaping, ControlCharactersAreWrittenAsEscapes)
{
    struct Case {
        char const* name;
        std::string text;
        std::string written;
    };
    Case const cases[] = {
        { "plain text and non-ASCII stay", "velk-qv-desktop://x ünï 😀 \\n", "velk-qv-desktop://x ünï 😀 \\n" },
        { "line breaks", "a\nb\r\nc", "a\\nb\\r\\nc" },
        { "tab, escape, NUL and DEL", std::string("\t\x1b[31m\0\x7f", 8), "\\t\\u{1b}[31m\\u{0}\\u{7f}" },
        { "C1 controls", "a\xc2\x85" "b\xc2\x9b", "a\\u{85}b\\u{9b}" },
        { "bytes that are not UTF-8", "\xff\xc3(\xe2\x82", "\\xff\\xc3(\\xe2\\x82" },
        { "surrogates and overlong forms", "\xed\xa0\x80\xc0\xaf", "\\xed\\xa0\\x80\\xc0\\xaf" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(runtime::log::escape_controls(test.text), test.written);
    }
    // Page-supplied targets too, and the line itself keeps its one trailing newline only.
    EXPECT_EQ(runtime::log::format_line(0, "webview:a\nb", runtime::log::Level::Info, "x\n[fake][ERROR] y"),
        "[1970-01-01][00:00:00][webview:a\\nb][INFO] x\\n[fake][ERROR] y");
}

TEST(LogEscaping, AForgedLineStaysInsideItsOwnLine)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(runtime::log::set_file_target({ dir.path(), "velk-qv", 0 }));
    runtime::log::info("app_lib", "[DeepLink] velk-qv-desktop://a\n[2024-01-01][00:00:00][app_lib][ERROR] forged");
    runtime::log::clear_target();
    auto text = read_text(dir.path() / "velk-qv.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_NE(text.find("velk-qv-desktop://a\\n[2024-01-01]"), std::string::npos) << text;
}

TEST(LogHeldLines, LinesBeforeTheTargetReachTheFileFirst)
{
    testsupport::TempDir dir;
    runtime::log::info("runtime", "before holding: lost");
    runtime::log::hold_lines_until_target();
    runtime::log::error("runtime::single_instance", "Failed to claim the single-instance slot: x");
    for (int i = 0; i < 1000; ++i)
        runtime::log::info("runtime", "filler");
    ASSERT_TRUE(runtime::log::set_file_target({ dir.path(), "velk-qv", 0 }));
    runtime::log::info("app_lib", "after");
    runtime::log::clear_target();
    runtime::log::info("runtime", "after the target: lost");

    std::vector<std::string> lines;
    std::istringstream in(read_text(dir.path() / "velk-qv.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find("][", 12) + 1));
    // A bounded number is held: the earliest ones.
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(lines.front(), "[runtime::single_instance][ERROR] Failed to claim the single-instance slot: x");
    EXPECT_EQ(lines[1], "[runtime][INFO] filler");
    EXPECT_EQ(lines.back(), "[app_lib][INFO] after");
}

TEST(LogRotation, AFileAnotherProcessWritesIsNotDeleted)
{
    testsupport::TempDir dir;
    auto file = dir.path() / "velk-qv.log";
    testsupport::write_text(file, std::string(50001, 'x'));

    // Another running instance holds the file as every writer does. Its descriptor is a
    // separate open file, so the lock counts as another process's.
    int other = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    ASSERT_TRUE(runtime::log::set_file_target({ dir.path(), "velk-qv", 50000 }));
    runtime::log::info("app_lib", "second");
    runtime::log::clear_target();
    auto text = read_text(file);
    EXPECT_EQ(text.substr(0, 50001), std::string(50001, 'x'));
    EXPECT_NE(text.find("[app_lib][INFO] second"), std::string::npos);

    // Once it has let go, the next start begins the file anew.
    ::close(other);
    ASSERT_TRUE(runtime::log::set_file_target({ dir.path(), "velk-qv", 50000 }));
    runtime::log::clear_target();
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}
