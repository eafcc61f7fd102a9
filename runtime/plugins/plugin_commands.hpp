#pragma once
// A plugin's commands as one table of declarations: each row names a command and its
// handler, and the handler's parameter names the record its arguments are read into (a
// struct with a table `fields` for the one reader). A name the table lacks is no command of
// the plugin, which the framework rejects naming it; nothing falls back to another action.
//
//   struct SchemeArgs {
//       std::string scheme;
//       static constexpr reader::Field<SchemeArgs> fields[] = { reader::member<&SchemeArgs::scheme>("scheme") };
//   };
//   Result<> register_scheme(DeepLinkPlugin&, App const&, Invoke const&, SchemeArgs const&);
//   constexpr PluginCommand<DeepLinkPlugin> commands[] = { command<register_scheme>("register") };
//
// A handler that returns a result answers within the call; one that returns nothing takes
// the call's responder and settles it itself, now or from later work.

#include "runtime/invoke.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/result.hpp"

#include <span>
#include <string_view>
#include <type_traits>

namespace runtime {

class App;

// The arguments of a command that reads none.
struct NoArgs { };

// Reads the call's named arguments into `Args` by `Args::fields`. An absent key takes the
// field's fallback or, without one, is refused; every failure reads "invalid args `KEY` for
// command `CMD`: " and its cause, as the program's own commands word theirs.
template<typename Args>
Result<Args> read_arguments(Invoke const& call, std::string_view command)
{
    Args args {};
    if constexpr (requires { Args::fields; }) {
        for (auto const& field : Args::fields) {
            auto const* value = TRY(reader::find_argument(call, command, field.key));
            if (value == nullptr && field.when_missing) {
                field.when_missing(args);
                continue;
            }
            if (value == nullptr)
                return fail(reader::missing_argument(command, field.key));
            if (auto read = field.read(args, *value); !read)
                return fail(reader::invalid_args(command, field.key, read.error()));
        }
    }
    return args;
}

template<typename Plugin>
struct PluginCommand {
    std::string_view name;
    void (*answer)(Plugin& plugin, App const& app, std::string_view name, Invoke& call);
};

template<typename Handler>
struct HandlerTraits : HandlerTraits<decltype(&Handler::operator())> { };
template<typename R, typename P, typename I, typename A>
struct HandlerTraits<R (*)(P&, App const&, I, A const&)> {
    using plugin = P;
    using args = A;
    using result = R;
};
template<typename R, typename C, typename P, typename I, typename A>
struct HandlerTraits<R (C::*)(P&, App const&, I, A const&) const> : HandlerTraits<R (*)(P&, App const&, I, A const&)> { };

// Reads the arguments and runs `Handler` with them; arguments that do not read reject the
// call before the handler runs.
template<auto Handler>
void answer_with(typename HandlerTraits<decltype(Handler)>::plugin& plugin, App const& app, std::string_view name,
    Invoke& call)
{
    using Traits = HandlerTraits<decltype(Handler)>;
    auto args = read_arguments<typename Traits::args>(call, name);
    if (!args) {
        call.responder.reject(args.error());
        return;
    }
    if constexpr (std::is_void_v<typename Traits::result>)
        Handler(plugin, app, call, *args);
    else
        call.responder.settle(Handler(plugin, app, call, *args));
}

// The row of a command named `name` answered by `Handler` (a function or a lambda).
template<auto Handler>
constexpr PluginCommand<typename HandlerTraits<decltype(Handler)>::plugin> command(std::string_view name)
{
    return { name, answer_with<Handler> };
}

// Answers `call` by the row named `command` and returns true; false when there is none.
template<typename Plugin>
bool answer_command(std::span<PluginCommand<Plugin> const> commands, Plugin& plugin, App const& app,
    std::string_view command, Invoke& call)
{
    for (auto const& row : commands) {
        if (row.name == command) {
            row.answer(plugin, app, command, call);
            return true;
        }
    }
    return false;
}

} // namespace runtime
