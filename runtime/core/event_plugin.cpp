/*
 * Carries out the event commands a page calls. EventPlugin::handle passes the command name and the
 * table of handlers to answer_command; a handler then reads its arguments from the raw JSON
 * payload and calls AppCore. Arguments are read and checked in full before AppCore is called, so a
 * refused call changes nothing there. Listeners are added and removed under the label of the
 * calling web view, which comes from the call and not from its arguments.
 */
#include "core/event_plugin.hpp"

#include "core/app_core.hpp"
#include "plugins/plugin_commands.hpp"

#include "runtime/json_reader.hpp"

#include <fmt/format.h>

namespace runtime {

bool is_valid_event_name(std::string_view name)
{
    // The loop below would accept an empty name, since it has no character to refuse.
    if (name.empty())
        return false;
    // The ranges are ASCII only: "é" arrives as the bytes 0xC3 0xA9, and neither passes.
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/'
            || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// An argument read by the one reader, its failure worded as the event calls word it.
template<typename T>
Result<T> argument(Json const& args, char const* key, Result<T> (*read)(Json const&), std::string_view wanted)
{
    auto found = args.find(key);
    // The reader's own message is dropped, so an absent key and a wrong type read alike: a text
    // `handler` gives "missing or invalid `handler`: expected a callback id".
    auto value = found == args.end() ? fail("absent") : read(*found);
    if (!value)
        return fail(fmt::format("missing or invalid `{}`: expected {}", key, wanted));
    return value;
}

Result<std::string> event_argument(Json const& args)
{
    auto event = TRY(argument(args, "event", reader::read_string, "a string"));
    if (!is_valid_event_name(event))
        return fail("invalid event name `" + event + "`: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed");
    return event;
}

struct NewListener {
    std::string event;
    std::uint64_t handler;
};

Result<NewListener> listener_argument(Json const& args)
{
    // The event is read first, so when both members are bad the failure is about the event.
    auto event = TRY(event_argument(args));
    auto handler = TRY(argument(args, "handler", reader::read_u64, "a callback id"));
    return NewListener { std::move(event), handler };
}

// A page that starts with several listeners registers them in one call, {"listeners":
// [{event, target, handler}, ...]}, and gets their ids in the same order. All are read
// before any is added, so a bad entry adds none.
Result<Json> listen_all(AppCore& core, std::string const& webview, Json const& entries)
{
    if (!entries.is_array())
        return fail("invalid `listeners`: expected an array of listeners");
    std::vector<NewListener> listeners;
    listeners.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto const& entry = entries[i];
        // An entry that is not an object becomes a failed Result here, so that it goes through the
        // same branch below and gets its index in the message. Indexes count from 0.
        auto read = entry.is_object() ? listener_argument(entry) : Result<NewListener>(fail("expected an object"));
        if (!read)
            return fail(fmt::format("invalid listener {} of `listeners`: {}", i, read.error()));
        listeners.push_back(std::move(*read));
    }
    Json ids = Json::array();
    // By now every entry has passed its checks. Pushing in list order is what lets the page pair
    // ids with its listeners; an empty list gives an empty array.
    for (auto& listener : listeners)
        ids.push_back(core.add_listener(webview, std::move(listener.event), listener.handler));
    return ids;
}

// The event calls word their own failures; each handler reads its arguments from here.
Json const& arguments(Invoke const& call)
{
    // Static, because a reference to it is returned. A bytes payload or a JSON payload that is not
    // an object ends up here, and the handler then fails on its first missing argument.
    static Json const none = Json::object();
    return call.json() && call.json()->is_object() ? *call.json() : none;
}

Json payload_of(Json const& args)
{
    // An absent payload and an explicit null are delivered alike, as null.
    return args.contains("payload") ? args["payload"] : Json(nullptr);
}

Result<Json> listen(EventPlugin&, App const& app, Invoke const& call, NoArgs const&)
{
    auto const& args = arguments(call);
    auto& core = *app.core();
    // The mere presence of `listeners` selects the batch form, and `event` or `handler` beside it
    // are ignored. The batch form answers with an array of ids, the single form with one id.
    if (auto entries = args.find("listeners"); entries != args.end())
        return listen_all(core, call.caller.webview_label, *entries);
    auto listener = TRY(listener_argument(args));
    return Json(core.add_listener(call.caller.webview_label, std::move(listener.event), listener.handler));
}

Result<> unlisten(EventPlugin&, App const& app, Invoke const& call, NoArgs const&)
{
    auto const& args = arguments(call);
    auto event = TRY(event_argument(args));
    // This is the id that listen returned; it is passed on together with the caller's label and
    // the event name.
    auto id = TRY(argument(args, "eventId", reader::read_u64, "a listener id"));
    app.core()->remove_listener(call.caller.webview_label, event, id);
    return {};
}

Result<> emit(EventPlugin&, App const& app, Invoke const& call, NoArgs const&)
{
    auto const& args = arguments(call);
    auto event = TRY(event_argument(args));
    app.core()->emit(event, payload_of(args));
    return {};
}

Result<> emit_to(EventPlugin&, App const& app, Invoke const& call, NoArgs const&)
{
    auto const& args = arguments(call);
    auto event = TRY(event_argument(args));
    // A target is a label, or an object that carries one.
    auto found = args.find("target");
    bool const nested = found != args.end() && found->is_object();
    // Both {"target": "main"} and {"target": {"label": "main"}} yield the label "main".
    auto label = nested ? argument(*found, "label", reader::read_string, "a label")
                        : argument(args, "target", reader::read_string, "a label");
    // The nested read would complain about `label`; rewording it here gives both forms the same
    // message about `target`.
    if (!label)
        return fail("missing or invalid `target`: expected a label");
    app.core()->emit_to(*label, event, payload_of(args));
    return {};
}

constexpr PluginCommand<EventPlugin> commands[] = {
    command<listen>("listen"),
    command<unlisten>("unlisten"),
    command<emit>("emit"),
    command<emit_to>("emit_to"),
};

} // namespace

bool EventPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_command<EventPlugin>(commands, *this, app, command, call);
}

} // namespace runtime
