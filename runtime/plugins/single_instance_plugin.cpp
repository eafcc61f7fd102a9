#include "runtime/plugins/single_instance_plugin.hpp"

#include "runtime/context.hpp"
#include "runtime/log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace runtime {

SingleInstancePlugin::SingleInstancePlugin(SecondInstanceHandler handler)
    : m_handler([handler = std::move(handler)](App const&, std::vector<std::string> argv, std::string cwd) {
        if (handler)
            handler(std::move(argv), std::move(cwd));
    })
{
}

SingleInstancePlugin::SingleInstancePlugin(AppHandler handler)
    : m_handler(std::move(handler))
{
}

Result<> SingleInstancePlugin::initialize(App const& app)
{
    std::error_code error;
    auto cwd = std::filesystem::current_path(error).string();

    // The system that owns the slot belongs to the application; a strong reference here
    // would keep the application alive for ever.
    std::weak_ptr<AppCore> weak = app.core();
    auto handler = m_handler;
    auto claim = app.system().claim_single_instance(app.system().arguments(), cwd,
        [weak, handler](std::vector<std::string> argv, std::string cwd) {
            if (auto core = weak.lock(); core && handler)
                handler(App(core), std::move(argv), std::move(cwd));
        });
    switch (claim.role) {
    case InstanceRole::Primary:
        return {};
    case InstanceRole::Alone:
        // Without the slot the program still works; later starts cannot hand over to it.
        log::error("runtime::single_instance", fmt::format("Failed to claim the single-instance slot: {}", claim.problem));
        return {};
    case InstanceRole::Secondary:
        // The running instance has the arguments; this start ends here, before any window.
        std::fflush(nullptr);
        std::_Exit(0);
    case InstanceRole::Unanswered:
        // Running on would give the user a second instance beside the first, both writing
        // the same settings and log.
        return fail(fmt::format("{} is already running and this start ends: {}", app.context().product_name, claim.problem));
    }
    return {};
}

} // namespace runtime
