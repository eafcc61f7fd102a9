/*
 * Recognises deep links by their prefix and writes argument lists for the log, cutting only the
 * arguments that carry that prefix.
 */
#include "navigation/deep_link_text.hpp"

#include "runtime/json.hpp"

#include <velk/build_settings.hpp>

namespace velk {

std::string deep_link_prefix()
{
    return std::string(velk::build::deep_link_scheme) + "://";
}

bool is_deep_link(std::string_view argument)
{
    return argument.starts_with(deep_link_prefix());
}

std::string without_query_and_fragment(std::string_view link)
{
    return std::string(link.substr(0, link.find_first_of("?#")));
}

std::string format_argv_for_log(std::vector<std::string> const& argv)
{
    std::string text = "[";
    // Links are cut before they are quoted, so the closing quote stays; an empty list gives "[]".
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += runtime::quoted_text(is_deep_link(argv[i]) ? without_query_and_fragment(argv[i]) : argv[i]);
    }
    text += "]";
    return text;
}

} // namespace velk
