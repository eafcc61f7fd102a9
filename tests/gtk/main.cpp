// The GTK test binary ends with _exit: once WebKit has run on a thread, the ordinary exit
// path (static destructors, the engine's own clean-up) can block for good. Everything the
// tests started is stopped by the session's tear-down before this point.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    int const result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(result);
}
