#include "runtime/engine_environment.hpp"

#include <atomic>
#include <cstdlib>

extern char** environ;

namespace runtime {

namespace {

constexpr char tunables_name[] = "GLIBC_TUNABLES";
constexpr char engine_tunables[] = "glibc.malloc.mmap_threshold=131072";

// Whether GLIBC_TUNABLES is the program's addition rather than the user's.
std::atomic<bool> tunables_added { false };

} // namespace

void prepare_engine_environment()
{
#if defined(__GLIBC__)
    if (std::getenv(tunables_name))
        return;
    if (::setenv(tunables_name, engine_tunables, 0) == 0)
        tunables_added = true;
#endif
}

std::vector<char*> environment_without(char* const* environment, std::string_view name)
{
    std::vector<char*> kept;
    for (auto const* entry = environment; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (!(text.size() > name.size() && text.starts_with(name) && text[name.size()] == '='))
            kept.push_back(*entry);
    }
    kept.push_back(nullptr);
    return kept;
}

std::vector<char*> environment_for_other_programs()
{
    if (tunables_added)
        return environment_without(environ, tunables_name);
    std::vector<char*> all;
    for (auto* const* entry = environ; entry && *entry; ++entry)
        all.push_back(*entry);
    all.push_back(nullptr);
    return all;
}

} // namespace runtime
