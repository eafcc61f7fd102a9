#include "commands/invoke_handler.hpp"

#include "commands/arg_reader.hpp"
#include "commands/caller_policy.hpp"
#include "commands/command_call.hpp"
#include "commands/command_table.hpp"

#include <exception>

namespace velk {

namespace {

void run_handler(runtime::App const& app, runtime::Invoke const& call, CommandSpec const& spec)
{
    // The JSON library reports misuse by throwing; no exception may leave a call.
    try {
        CommandCall command_call(app, call);
        ArgReader reader(app, call);
        auto result = spec.run(command_call, reader);
        if (!result)
            call.responder.reject(result.error());
        else
            call.responder.resolve(std::move(*result));
    } catch (std::exception const& error) {
        call.responder.reject(error.what());
    }
}

} // namespace

bool invoke_handler(runtime::App const& app, runtime::Invoke& call)
{
    auto const* spec = find_command(call.command);
    if (spec == nullptr)
        return false;
    // A hosted page can reach every command through the bridge; the caller comes from the
    // framework's record of the calling web view, so a page cannot claim to be another.
    if (!may_send(spec->senders, call.caller)) {
        call.responder.reject(refusal_text(call.command));
        return true;
    }
    if (spec->runs == Runs::Task) {
        app.spawn([app, call = std::move(call), spec] { run_handler(app, call, *spec); });
        return true;
    }
    run_handler(app, call, *spec);
    return true;
}

} // namespace velk
