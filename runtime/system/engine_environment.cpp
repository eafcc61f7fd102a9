#include "runtime/engine_environment.hpp"

#include <atomic>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace runtime {

namespace {

constexpr char tunables_name[] = "GLIBC_TUNABLES";
constexpr char engine_tunables[] = "glibc.malloc.mmap_threshold=131072";

// Whether the program added GLIBC_TUNABLES. Its value is the program's only while it is
// still the one added: a value set later in the process is someone's own and passes on.
std::atomic<bool> tunables_added { false };

bool tunables_are_the_programs()
{
    if (!tunables_added)
        return false;
    auto const* value = std::getenv(tunables_name);
    return value && std::string_view(value) == engine_tunables;
}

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
    if (tunables_are_the_programs())
        return environment_without(environ, tunables_name);
    std::vector<char*> all;
    for (auto* const* entry = environ; entry && *entry; ++entry)
        all.push_back(*entry);
    all.push_back(nullptr);
    return all;
}

} // namespace runtime
