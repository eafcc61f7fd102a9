/*
 * Puts log records sent by pages into the program's own log. The level arrives as a number and is
 * converted while the arguments are read, so write_record receives a ready log::Level and has no
 * range to check.
 */
#include "plugins/log_plugin.hpp"

#include "plugins/plugin_commands.hpp"

namespace runtime {

// Numbers outside 1 to 5 give nullopt, not the nearest level, and read_level turns that into an
// error.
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

struct RecordArgs {
    log::Level level { log::Level::Info };
    std::string message;
    std::optional<std::string> location;
    static Result<> read_level(RecordArgs& args, Json const& value)
    {
        auto const level = page_log_level(TRY(reader::read_i64(value)));
        if (!level)
            return fail("expected a level from 1 (trace) to 5 (error)");
        args.level = *level;
        return {};
    }
    static constexpr reader::Field<RecordArgs> fields[] = {
        { "level", read_level },
        reader::member<&RecordArgs::message>("message"),
        reader::member<&RecordArgs::location>("location", reader::keep_default),
    };
};

Result<> write_record(LogPlugin&, App const&, Invoke const&, RecordArgs const& args)
{
    // The source name marks the record as coming from a page: the location "main.js:10" gives
    // "webview:main.js:10", and no location gives "webview".
    log::write(args.level, args.location ? "webview:" + *args.location : std::string("webview"), args.message);
    return {};
}

constexpr PluginCommand<LogPlugin> commands[] = { command<write_record>("log") };

} // namespace

bool LogPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_command<LogPlugin>(commands, *this, app, command, call);
}

} // namespace runtime
