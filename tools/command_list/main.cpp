// Prints the names of the program's commands, in the table's order, as a JSON array: to
// standard output, or into the file named by the one argument.

#include "commands/command_table.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::cerr << "usage: velk-command-list [OUTPUT]\n";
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
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "velk-command-list: failed to write " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
