#include "lib/run.hpp"

// The framework reads the command line itself (the deep link of a first start, the
// arguments a second start hands over), so run() takes none.
int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
    return velk::run();
}
