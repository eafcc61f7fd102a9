// The pages' declaration of the native events: every event the native side declares is in
// it, once, so that a listener of an event the list forgot is not left unchecked.

#include "commands/event_types.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Scans the C++ sources under VELK_SOURCE_ROOT with regular expressions and compares the event
// names found there with velk::native_event_types(), in both directions. scan_sources gathers the
// declarations and the emits with a literal name into one SourceScan, and the test then reports
// each mismatch by event and file. Declarations are matched over a file's whole text, while emits
// are matched line by line so that a line number can be given.
struct SourceScan {
    std::map<std::string, std::string> declared; // event name -> file
    std::vector<std::string> literal_emits;      // "file: line" of an emit naming its event in a literal
};

SourceScan scan_sources(std::filesystem::path const& root)
{
    // Since \s also matches line breaks, a declaration may be split over lines. Group 1 is the
    // name: events::PlainEvent closed { "tab-closed" gives tab-closed.
    static std::regex const declaration(R"re(events::(?:Event<[^>]+>|PlainEvent)\s+\w+\s*\{\s*"([^"]+)")re");
    // For emit_to, the first argument may hold no comma or parenthesis: emit_to(label, "x"
    // matches.
    static std::regex const literal_emit(R"re(\bemit\(\s*"|\bemit_to\(\s*[^,()]+,\s*")re");
    SourceScan scan;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".hpp" && extension != ".cpp"))
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        auto source = text.str();
        auto file = std::filesystem::relative(entry.path(), root).string();
        // The iterator points into source, so the text has to stay a named variable. When a name
        // is declared twice, emplace keeps the first file.
        for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it)
            scan.declared.emplace((*it)[1].str(), file);
        std::istringstream lines(source);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
            if (std::regex_search(line, literal_emit))
                scan.literal_emits.push_back(file + ": " + std::to_string(number));
    }
    return scan;
}

} // namespace

TEST(NativeEventTypes, EveryDeclaredEventIsListedOnceAndNoneIsSentByALiteralName)
{
    auto scan = scan_sources(VELK_SOURCE_ROOT);
    // With nothing scanned, the loop over the declared names would pass without checking anything.
    ASSERT_FALSE(scan.declared.empty()) << "no event declaration found under " << VELK_SOURCE_ROOT;

    std::set<std::string> listed;
    for (auto const& [name, type] : velk::native_event_types()) {
        EXPECT_TRUE(listed.insert(std::string(name)).second) << name << " is listed twice";
        EXPECT_FALSE(type.empty()) << name << " has no payload type";
    }
    for (auto const& [name, file] : scan.declared)
        EXPECT_TRUE(listed.contains(name)) << "the event " << name << " (" << file
                                           << ") is not in the list of src/commands/event_types.cpp";
    for (auto const& name : listed)
        EXPECT_TRUE(scan.declared.contains(name)) << name << " is listed but declared nowhere";
    EXPECT_TRUE(scan.literal_emits.empty()) << "events sent by a literal name, past their declaration: "
                                            << ::testing::PrintToString(scan.literal_emits);
}
