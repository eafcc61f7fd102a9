#include "plugins/log_plugin.hpp"

#include "plugins/plugin_args.hpp"

namespace runtime {

std::optional<log::Level> page_log_level(std::int64_t level)
{
    switch (level) {
    case 1:
        return log::Level::Trace;
    case 2:
        return log::Level::Debug;
    case 3:
        return log::Level::Info;
    case 4:
        return log::Level::Warn;
    case 5:
        return log::Level::Error;
    default:
        return std::nullopt;
    }
}

namespace {

Result<> write_record(Invoke const& call)
{
    PluginArgs args(call, "log");
    auto const number = TRY(args.integer("level"));
    auto const level = page_log_level(number);
    if (!level)
        return fail(args.error("level", "expected a level from 1 (trace) to 5 (error)"));
    auto const message = TRY(args.string("message"));
    auto const location = TRY(args.optional_string("location"));
    log::write(*level, location ? "webview:" + *location : std::string("webview"), message);
    return {};
}

} // namespace

bool LogPlugin::handle(App const&, std::string_view command, Invoke& call)
{
    if (command != "log")
        return false;
    call.responder.settle(write_record(call));
    return true;
}

} // namespace runtime
