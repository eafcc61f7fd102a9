#pragma once
// The script every document of a tab web view receives, and how it is filled for one tab.
// The template is src/webview/tab_script.js, built into the program. Safe from any thread.

#include "runtime/result.hpp"

#include <string>
#include <string_view>

namespace velk {

// The template: "{TAB_ID}" several times, "{CURRENT_THEME}" once.
extern std::string_view const TAB_INJECTION_SCRIPT;

// Whether `id` is a tab id as the program makes them: "tab_" and 1 to 64 letters, digits,
// "_" or "-". Only such ids go into scripts.
[[nodiscard]] bool is_tab_id(std::string_view id);

// The template filled for one tab: every "{TAB_ID}" replaced by `tab_id`, then every
// "{CURRENT_THEME}" by `theme_word` ("light" or "dark"). Fails with "Invalid tab id: " + id
// for an id that is_tab_id() refuses, and with "Invalid theme: " + word for another word.
[[nodiscard]] runtime::Result<std::string> fill_tab_script(std::string_view tab_id, std::string_view theme_word);

} // namespace velk
