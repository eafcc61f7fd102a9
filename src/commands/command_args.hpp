#pragma once
// A command's arguments as one typed declaration: a struct with a member per input and a
// table `fields` that lists each member once, with its payload key (or a managed state's
// parameter name) and what it names. The input's kind follows from the member's type; the
// command table's row, its inputs as the page declaration and the caller checks read them,
// and the reading of a call all come from that table, and the handler sees only the struct,
// so it cannot take an input its command does not declare. Rows are in parameter order,
// which is the order of reading: the first that fails is the call's answer.
//
//   struct CloseTabArgs {
//       std::string window_id;
//       std::string tab_id;
//       std::shared_ptr<WindowManager> manager;
//       static constexpr ArgField<CloseTabArgs> fields[] {
//           arg<&CloseTabArgs::window_id>("windowId", Names::Window),
//           arg<&CloseTabArgs::tab_id>("tabId", Names::Tab),
//           arg<&CloseTabArgs::manager>("windowManager"),
//       };
//   };
//   Result<Json> close_tab(CommandCall const&, CloseTabArgs&);
//   command<handlers::close_tab>("close_tab", Runs::Call, Senders::ShellPages)
//
// Pure declarations; safe from any thread.

#include "commands/arg_reader.hpp"
#include "commands/command_call.hpp"
#include "commands/command_spec.hpp"

#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velk {

// The kind of input a member of each type is read as. A member of a type no reader takes
// has no kind and does not compile.
template<typename T>
struct ArgKindOf;
template<ArgKind Kind>
struct ArgKindIs {
    static constexpr ArgKind kind = Kind;
};
template<> struct ArgKindOf<std::string> : ArgKindIs<ArgKind::String> { };
template<> struct ArgKindOf<bool> : ArgKindIs<ArgKind::Boolean> { };
template<> struct ArgKindOf<double> : ArgKindIs<ArgKind::Number> { };
template<> struct ArgKindOf<std::uint32_t> : ArgKindIs<ArgKind::U32> { };
template<> struct ArgKindOf<std::uint64_t> : ArgKindIs<ArgKind::U64> { };
template<> struct ArgKindOf<std::optional<std::string>> : ArgKindIs<ArgKind::OptionalString> { };
template<> struct ArgKindOf<std::optional<std::uint64_t>> : ArgKindIs<ArgKind::OptionalU64> { };
template<> struct ArgKindOf<runtime::Json> : ArgKindIs<ArgKind::Value> { };
template<> struct ArgKindOf<std::optional<runtime::Json>> : ArgKindIs<ArgKind::OptionalValue> { };
template<> struct ArgKindOf<std::vector<std::string>> : ArgKindIs<ArgKind::Strings> { };
template<> struct ArgKindOf<CallBytes> : ArgKindIs<ArgKind::Bytes> { };
template<> struct ArgKindOf<TabConfig> : ArgKindIs<ArgKind::TabConfigRecord> { };
template<> struct ArgKindOf<AppConfig> : ArgKindIs<ArgKind::AppConfigRecord> { };
template<> struct ArgKindOf<NavigationAction> : ArgKindIs<ArgKind::NavigationActionRecord> { };
template<> struct ArgKindOf<std::optional<runtime::LogicalPosition>> : ArgKindIs<ArgKind::OptionalPositionRecord> { };
template<> struct ArgKindOf<std::shared_ptr<WindowManager>> : ArgKindIs<ArgKind::WindowManagerState> { };
template<> struct ArgKindOf<std::shared_ptr<ConfigState>> : ArgKindIs<ArgKind::ConfigStateState> { };

template<typename T>
inline constexpr ArgKind arg_kind_of = ArgKindOf<T>::kind;

// One row of an argument struct's table: the input as the command table lists it, and how
// the call's value reaches the member.
template<typename Args>
struct ArgField {
    ArgSpec spec;
    runtime::Result<> (*read)(ArgReader const& reader, ArgSpec const& spec, Args& args);
};

namespace detail {

template<auto Member>
runtime::Result<> read_into(ArgReader const& reader, ArgSpec const& spec, runtime::reader::RecordOf<Member>& args)
{
    return reader.read(spec, args.*Member);
}

} // namespace detail

// The row of the input stored in `Member`, under `key`. Only a string names a tab, a web
// view or a window: the own-id rule compares the text.
template<auto Member>
consteval ArgField<runtime::reader::RecordOf<Member>> arg(std::string_view key, Names names = Names::Nothing)
{
    using Value = typename runtime::reader::MemberTraits<decltype(Member)>::value;
    if (names != Names::Nothing && arg_kind_of<Value> != ArgKind::String)
        throw "only a string input names a tab, a web view or a window";
    return { { key, arg_kind_of<Value>, names }, detail::read_into<Member> };
}

// The arguments of a command that takes none.
struct NoArgs {
    static constexpr std::array<ArgField<NoArgs>, 0> fields {};
};

namespace detail {

// Stands for any member in an aggregate initialisation, to count a struct's members.
struct AnyMember {
    template<typename T>
    operator T() const;
};

template<typename Args, typename... Filled>
consteval std::size_t member_count()
{
    if constexpr (requires { Args { Filled {}..., AnyMember {} }; })
        return member_count<Args, Filled..., AnyMember>();
    else
        return sizeof...(Filled);
}

// Whether no two rows share what `same` compares.
template<typename Args, typename Same>
consteval bool rows_are_distinct(Same same)
{
    auto const& fields = Args::fields;
    for (std::size_t i = 0; i < std::size(fields); ++i)
        for (std::size_t j = i + 1; j < std::size(fields); ++j)
            if (same(fields[i], fields[j]))
                return false;
    return true;
}

template<typename Args>
consteval auto specs_of()
{
    std::array<ArgSpec, std::size(Args::fields)> specs {};
    for (std::size_t i = 0; i < specs.size(); ++i)
        specs[i] = Args::fields[i].spec;
    return specs;
}

template<typename Args>
inline constexpr auto arg_specs = specs_of<Args>();

template<typename Handler>
struct CommandHandlerTraits;
template<typename A>
struct CommandHandlerTraits<runtime::Result<runtime::Json> (*)(CommandCall const&, A&)> {
    using args = A;
};
template<>
struct CommandHandlerTraits<runtime::Result<runtime::Json> (*)(CommandCall const&)> {
    using args = NoArgs;
};

} // namespace detail

// Reads every input of `Args` in table order; the first failure is the call's answer.
template<typename Args>
[[nodiscard]] runtime::Result<> read_args(ArgReader const& reader, Args& args)
{
    for (auto const& field : Args::fields)
        TRY_VOID(field.read(reader, field.spec, args));
    return {};
}

template<auto Handler>
runtime::Result<runtime::Json> run_command(CommandCall const& call, ArgReader const& reader)
{
    using Args = typename detail::CommandHandlerTraits<decltype(Handler)>::args;
    if constexpr (std::is_invocable_v<decltype(Handler), CommandCall const&>) {
        return Handler(call);
    } else {
        Args args {};
        TRY_VOID(read_args(reader, args));
        return Handler(call, args);
    }
}

// The command table's row of the command `name` answered by `Handler`, which takes its
// argument struct (or only the call, for a command without inputs).
template<auto Handler>
consteval CommandSpec command(std::string_view name, Runs runs, Senders senders)
{
    using Args = typename detail::CommandHandlerTraits<decltype(Handler)>::args;
    using Field = ArgField<Args>;
    // Each row reads its own member (its reader is that member's), so with as many rows as
    // members none is left out, which would reach the handler empty on every call.
    static_assert(detail::rows_are_distinct<Args>([](Field const& a, Field const& b) { return a.read == b.read; }),
        "each member of a command's argument struct has one row in the struct's field table");
    static_assert(detail::member_count<Args>() == std::size(Args::fields),
        "every member of a command's argument struct has its row in the struct's field table");
    static_assert(detail::rows_are_distinct<Args>([](Field const& a, Field const& b) { return a.spec.key == b.spec.key; }),
        "each key of a command's argument struct is listed once");
    return { name, runs, senders, detail::arg_specs<Args>, run_command<Handler> };
}

} // namespace velk
