// Writes what the web interface's checks read of the program's commands: the names in the
// table's order as a JSON array (to standard output, or into the file named by the first
// argument), and the TypeScript declaration of their arguments and of the records they
// carry (into the file named by the second).

#include "commands/command_table.hpp"
#include "commands/page_types.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool write_file(char const* path, std::string const& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "velk-command-list: failed to write " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3) {
        std::cerr << "usage: velk-command-list [NAMES_OUTPUT [DECLARATION_OUTPUT]]\n";
        return 2;
    }
    nlohmann::json names = nlohmann::json::array();
    for (auto const& command : velk::command_table())
        names.push_back(std::string(command.name));
    auto const text = names.dump(2) + "\n";

    if (argc == 1) {
        std::cout << text;
        return std::cout.good() ? 0 : 1;
    }
    if (!write_file(argv[1], text))
        return 1;
    if (argc == 3 && !write_file(argv[2], velk::page_types_declaration()))
        return 1;
    return 0;
}
