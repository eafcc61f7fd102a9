#include "webview/tab_script.hpp"

#include <algorithm>

namespace velk {

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with)
{
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

bool is_tab_id(std::string_view id)
{
    constexpr std::string_view prefix = "tab_";
    if (!id.starts_with(prefix) || id.size() == prefix.size() || id.size() > prefix.size() + 64)
        return false;
    return std::all_of(id.begin() + prefix.size(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

runtime::Result<std::string> fill_tab_script(std::string_view tab_id, std::string_view theme_word)
{
    // Threat: the id lands unescaped inside string literals of a script that runs with the
    // page's rights; a quote or line break in it would be code.
    if (!is_tab_id(tab_id))
        return runtime::fail("Invalid tab id: " + std::string(tab_id));
    if (theme_word != "light" && theme_word != "dark")
        return runtime::fail("Invalid theme: " + std::string(theme_word));
    std::string script(TAB_INJECTION_SCRIPT);
    replace_all(script, "{TAB_ID}", tab_id);
    replace_all(script, "{CURRENT_THEME}", theme_word);
    return script;
}

} // namespace velk
