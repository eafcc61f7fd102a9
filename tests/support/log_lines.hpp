#pragma once
// The lines of the current log file without their date and time: "[target][LEVEL] message".

#include "support/files.hpp"

#include "runtime/log.hpp"

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> log_lines()
{
    std::vector<std::string> lines;
    std::istringstream in(read_text(runtime::log::current_file()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find("][", 12) + 1));
    return lines;
}

} // namespace testsupport
