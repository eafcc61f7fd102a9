#pragma once
// The program's plugin set and hooks, added to a builder in the order the framework must
// see them. The program and the start-up tests use the same assembly.

#include "runtime/builder.hpp"

namespace velk {

// Adds the plugins and installs the setup, device-event, window-event and command hooks.
void configure_builder(runtime::Builder& builder);

} // namespace velk
