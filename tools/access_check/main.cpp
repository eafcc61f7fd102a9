// Checks the program's access list against its plugin permission catalogue, both as compiled
// into the shell. Prints each fault and exits with 1 when there is one.

#include "manifest/access_list.hpp"
#include "manifest/permission_catalogue.hpp"

#include <iostream>

int main()
{
    auto acl = velk::program_access_list();
    if (!acl) {
        std::cerr << "src/manifest/access_list.json: " << acl.error() << "\n";
        return 1;
    }
    auto const& tables = (*acl)->tables();
    auto catalogue = tables.catalogue ? tables.catalogue() : runtime::fail("the list carries no permission catalogue");
    if (!catalogue) {
        std::cerr << "src/manifest/plugin_permissions.json: " << catalogue.error() << "\n";
        return 1;
    }
    if (auto checked = velk::check_access_list(tables, **catalogue); !checked) {
        std::cerr << "src/manifest/access_list.json names what no plugin permission allows "
                     "(src/manifest/plugin_permissions.json):\n"
                  << checked.error() << "\n";
        return 1;
    }
    return 0;
}
