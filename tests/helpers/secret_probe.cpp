// Runs the Linux data protection in a process of its own, so that a test can give it a
// session bus of its choosing: libsecret keeps one connection to the session bus per
// process, and the process ends when that bus goes away.
//
//   velk_secret_probe seal IDENTIFIER TEXT FILE [TIMES]   prints "sealed", "unavailable" or "error: ..."
//   velk_secret_probe open IDENTIFIER FILE [TIMES]        prints "plain: TEXT" or "error: ..."
//
// TIMES (default 1) runs the same in the one process that many times, a line for each: a
// call that the store left without an answer is still under way while the next one runs.

#include "runtime/system.hpp"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void seal(runtime::SystemServices& system, char const* text, char const* file)
{
    auto sealed = system.protect_data(text);
    if (!sealed)
        std::cout << "error: " << sealed.error() << "\n";
    else if (!*sealed)
        std::cout << "unavailable\n";
    else {
        std::ofstream(file, std::ios::binary) << **sealed;
        std::cout << "sealed\n";
    }
}

void open(runtime::SystemServices& system, char const* file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    auto plain = system.unprotect_data(content.str());
    if (plain)
        std::cout << "plain: " << *plain << "\n";
    else
        std::cout << "error: " << plain.error() << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    std::string command = argv[1];
    bool const sealing = command == "seal" && (argc == 5 || argc == 6);
    bool const opening = command == "open" && (argc == 4 || argc == 5);
    if (!sealing && !opening)
        return 2;
    int const last = sealing ? 5 : 4;
    int const times = argc > last ? std::stoi(argv[last]) : 1;
    auto system = runtime::make_linux_system(argv[2], "Probe");
    for (int i = 0; i < times; ++i) {
        if (sealing)
            seal(*system, argv[3], argv[4]);
        else
            open(*system, argv[3]);
        std::cout.flush();
    }
    return 0;
}
