/*
 * Turns a dropped list into local paths, keeping its order and any repeats.
 */
#include "file_uris.hpp"

#include <glib.h>

#include <sstream>

namespace runtime::gtk {

std::vector<std::string> file_paths_from_uri_list(std::string const& uri_list)
{
    std::vector<std::string> paths;
    std::istringstream lines(uri_list);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits at "\n" only, so a CRLF line still ends in "\r", which would otherwise
        // become part of the path.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        char* path = g_filename_from_uri(line.c_str(), nullptr, nullptr);
        if (!path)
            continue;
        paths.emplace_back(path);
        g_free(path);
    }
    return paths;
}

} // namespace runtime::gtk
