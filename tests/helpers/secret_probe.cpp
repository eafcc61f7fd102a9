// Runs the Linux data protection in a process of its own, so that a test can give it a
// session bus of its choosing: libsecret keeps one connection to the session bus per
// process, and the process ends when that bus goes away.
//
//   velk_secret_probe seal IDENTIFIER TEXT FILE   prints "sealed", "unavailable" or "error: ..."
//   velk_secret_probe open IDENTIFIER FILE        prints "plain: TEXT" or "error: ..."

#include "runtime/system.hpp"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    std::string command = argv[1];
    auto system = runtime::make_linux_system(argv[2], "Probe");
    if (command == "seal" && argc == 5) {
        auto sealed = system->protect_data(argv[3]);
        if (!sealed) {
            std::cout << "error: " << sealed.error() << "\n";
            return 0;
        }
        if (!*sealed) {
            std::cout << "unavailable\n";
            return 0;
        }
        std::ofstream(argv[4], std::ios::binary) << **sealed;
        std::cout << "sealed\n";
        return 0;
    }
    if (command == "open") {
        std::ifstream in(argv[3], std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        auto plain = system->unprotect_data(content.str());
        if (plain)
            std::cout << "plain: " << *plain << "\n";
        else
            std::cout << "error: " << plain.error() << "\n";
        return 0;
    }
    return 2;
}
