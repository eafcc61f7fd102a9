#pragma once
// Which paths name a page of the embedded web interface ("/window", "/settings"): the
// pages a window of the program may be opened at. Safe from any thread.

#include <string_view>

namespace velk {

[[nodiscard]] bool is_embedded_page(std::string_view path);

} // namespace velk
