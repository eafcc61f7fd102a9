#pragma once
// The three cookie commands over the engine's cookie store, reached through the main
// window's web view (one store serves every web view of the program), and
// "saved_cookies.json". A save, a restore and a clear never overlap: each waits for the
// one before. Worker threads only: they wait for the engine's answers from the main thread.

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <string>

namespace velk {

runtime::Result<> save_cookies(runtime::App const& app);
// "Restored N cookies" or "No saved cookies found".
runtime::Result<std::string> restore_cookies(runtime::App const& app);
runtime::Result<> clear_cookies(runtime::App const& app);

} // namespace velk
