#pragma once
// What the end-to-end drivers share: the program's own assembly, started as velk-qv starts
// it, with the driver's steps running on workers beside it, and the small waits they use.

#include "runtime/app.hpp"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace e2e {

using DriverStep = std::function<void(runtime::App const&, std::stop_token const&)>;

// Builds the program as it ships, starts each step on its own worker, and runs the main
// loop; returns the program's exit code (101: no application context, 1: no application).
int run_program_with(char const* driver_name, std::vector<DriverStep> steps);

// The whole file, or "" when it cannot be read.
std::string read_file(std::string const& path);

// Waits `how_long` unless the program ends first; false when it ended.
bool pause(std::stop_token const& stop, std::chrono::milliseconds how_long);

// Waits until the main window shows, then a little longer, since a window shows before its
// page has finished starting; false when the program ended first.
bool wait_for_main_page(runtime::App const& app, std::stop_token const& stop);

// Asks `condition` every 200 ms until it holds; false when it did not within `limit` or the
// program ended first.
bool wait_until(std::stop_token const& stop, std::chrono::milliseconds limit, std::function<bool()> const& condition);

// The value of `script` in the page of web view `label`; null while there is no such web
// view or the script fails. From a worker only.
runtime::Json page_value(runtime::App const& app, std::string const& label, std::string const& script);

} // namespace e2e
