/*
 * Parses the address before comparing its scheme, so malformed text fails with the parser's reason
 * and an http address with "not http:".
 */
#include "webview/tab_address.hpp"

#include "shared/web_address.hpp"

#include <string>

namespace velk {

runtime::Result<> check_tab_address(std::string_view url)
{
    auto parsed = parse_web_address(url);
    if (!parsed)
        return runtime::fail("Invalid URL: " + parsed.error());
    if (parsed->scheme != "https")
        return runtime::fail("Invalid URL: a tab opens https addresses only, not " + parsed->scheme + ":");
    return {};
}

} // namespace velk
