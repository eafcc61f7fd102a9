#pragma once
// The assembled program (its plugins, hooks and generated context) on the headless backend.

#include "lib/app_builder.hpp"
#include "manifest/app_context.hpp"

#include "support/test_app.hpp"

#include <memory>
#include <stdexcept>

namespace testsupport {

inline std::unique_ptr<TestApp> start_program(TestApp::Prepare prepare = {})
{
    auto context = velk::build_app_context();
    if (!context)
        throw std::runtime_error("the generated context did not build: " + context.error());
    return std::make_unique<TestApp>([](runtime::Builder& builder) { velk::configure_builder(builder); },
        velk::to_runtime_context(*context), std::move(prepare));
}

} // namespace testsupport
