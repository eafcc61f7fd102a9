// The log file: what outside values can do to a line, the lines of start-up written before
// the file is known, its rotation (another process writing the same file included), and
// standard error when the file cannot be written.

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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
    // Lines are held only in a process without a target yet, as at start-up: a target an
    // earlier test of this process left goes first.
    runtime::log::clear_target();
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

TEST(LogRotation, AFileAnotherProcessWritesIsKeptWhole)
{
    testsupport::TempDir dir;
    auto file = dir.path() / "velk-qv.log";
    testsupport::write_text(file, std::string(50001, 'x'));

    // Another running instance writes the same file through a descriptor of its own.
    int other = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(runtime::log::set_file_target({ dir.path(), "velk-qv", 50000 }));
    runtime::log::info("app_lib", "second");
    ASSERT_EQ(::write(other, "other\n", 6), 6);
    ::close(other);
    runtime::log::clear_target();
    // The file it writes is moved aside, not deleted: its lines stay, before and after.
    EXPECT_EQ(read_text(dir.path() / "velk-qv.1.log"), std::string(50001, 'x') + "other\n");
    EXPECT_NE(read_text(file).find("[app_lib][INFO] second"), std::string::npos);
}

TEST(LogRotation, ALineLongerThanTheLimitIsCutToIt)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(runtime::log::set_file_target({ dir.path(), "velk-qv", 1000 }));
    runtime::log::info("app_lib", "short");
    runtime::log::error("app_lib", "[Config] " + std::string(5000, 'v') + "é");
    runtime::log::clear_target();
    auto previous = read_text(dir.path() / "velk-qv.1.log");
    auto current = read_text(dir.path() / "velk-qv.log");
    EXPECT_NE(previous.find("[app_lib][INFO] short\n"), std::string::npos);
    EXPECT_EQ(current.size(), 1000u);
    EXPECT_TRUE(current.ends_with("v...\n")) << current.substr(current.size() - 20);
    EXPECT_NE(current.find("[app_lib][ERROR] [Config] vvv"), std::string::npos);
}

// A log the program cannot write must not keep it from running: its lines go to standard
// error then, after one that says why.
TEST(LogStandardError, LinesGoThereWhenTheFileCannotBeOpenedOrWritten)
{
    testsupport::TempDir dir;
    {
        // Start from an empty hold: earlier tests may have left lines held up to the cap.
        testsupport::TempDir earlier;
        ASSERT_TRUE(runtime::log::set_file_target({ earlier.path(), "earlier", 0 }));
        runtime::log::clear_target();
    }
    // A folder where the file would be: not even root can open it for writing.
    std::filesystem::create_directories(dir.path() / "velk-qv.log");
    runtime::log::hold_lines_until_target();
    runtime::log::info("runtime", "held");
    auto opened = runtime::log::set_file_target({ dir.path(), "velk-qv", 50000 });
    ASSERT_FALSE(opened.has_value());
    EXPECT_NE(opened.error().find("failed to open log file"), std::string::npos) << opened.error();
    testing::internal::CaptureStderr();
    runtime::log::set_standard_error_target();
    runtime::log::info("app_lib", "on standard error");
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[runtime][INFO] held\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[app_lib][INFO] on standard error\n"), std::string::npos) << err;

    // A file that stops taking lines (a full disk here) gives way to standard error, once.
    testsupport::TempDir full;
    std::filesystem::create_symlink("/dev/full", full.path() / "velk-qv.log");
    ASSERT_TRUE(runtime::log::set_file_target({ full.path(), "velk-qv", 50000 }));
    testing::internal::CaptureStderr();
    runtime::log::info("app_lib", "first");
    runtime::log::info("app_lib", "second");
    runtime::log::clear_target();
    err = testing::internal::GetCapturedStderr();
    auto notice = "[runtime::log][ERROR] The log file " + (full.path() / "velk-qv.log").string()
        + " cannot be written (No space left on device); logging to standard error instead\n";
    EXPECT_NE(err.find(notice), std::string::npos) << err;
    EXPECT_EQ(err.find(notice, err.find(notice) + 1), std::string::npos) << err;
    EXPECT_NE(err.find("[app_lib][INFO] first\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[app_lib][INFO] second\n"), std::string::npos) << err;
}
