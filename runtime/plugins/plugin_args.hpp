#pragma once
// Reads the named arguments of a plugin command from its JSON object with the framework's
// value readers (runtime/json_reader.hpp). Failures carry the same wrapped text as the
// program's own commands: "invalid args `KEY` for command `CMD`: " and the reader's cause.

#include "runtime/invoke.hpp"
#include "runtime/result.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

class App;

class PluginArgs {
public:
    PluginArgs(Invoke const& call, std::string_view command);

    [[nodiscard]] Result<std::string> string(std::string_view key) const;
    [[nodiscard]] Result<std::optional<std::string>> optional_string(std::string_view key) const;
    [[nodiscard]] Result<double> number(std::string_view key) const;
    [[nodiscard]] Result<std::int64_t> integer(std::string_view key) const;
    [[nodiscard]] Result<std::vector<std::string>> strings(std::string_view key) const;
    // A JSON object member, for nested values such as {"x": 1, "y": 2}.
    [[nodiscard]] Result<Json> object(std::string_view key) const;
    // A number member of an object that object() returned, reported under `key`.
    [[nodiscard]] Result<double> number_in(Json const& object, std::string_view key, std::string_view member) const;

    // The failure text for `key` with `cause`.
    [[nodiscard]] std::string error(std::string_view key, std::string_view cause) const;

private:
    // The value of `key`; none when absent (or null, for optional keys).
    [[nodiscard]] Result<Json const*> find(std::string_view key, bool required) const;
    template<typename T>
    [[nodiscard]] Result<T> wrapped(std::string_view key, Result<T> read) const;

    Invoke const& m_call;
    std::string m_command;
};

// For plugins whose commands all answer in the call: when `command` is one of `names`,
// settles the call with run(app, command, call) and returns true; otherwise false.
template<typename Run>
bool answer_known_command(std::span<std::string_view const> names, App const& app, std::string_view command,
    Invoke& call, Run&& run)
{
    for (auto const name : names) {
        if (name == command) {
            call.responder.settle(run(app, command, call));
            return true;
        }
    }
    return false;
}

} // namespace runtime
