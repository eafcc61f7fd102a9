#include "core/event_plugin.hpp"

#include "core/app_core.hpp"

#include <fmt/format.h>

namespace runtime {

bool is_valid_event_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/'
            || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

Result<std::string> event_argument(Json const& args)
{
    if (!args.contains("event") || !args["event"].is_string())
        return fail("missing or invalid `event`: expected a string");
    auto event = args["event"].get<std::string>();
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
    auto event = TRY(event_argument(args));
    if (!args.contains("handler") || !args["handler"].is_number_unsigned())
        return fail("missing or invalid `handler`: expected a callback id");
    return NewListener { std::move(event), args["handler"].get<std::uint64_t>() };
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
        auto read = entry.is_object() ? listener_argument(entry) : Result<NewListener>(fail("expected an object"));
        if (!read)
            return fail(fmt::format("invalid listener {} of `listeners`: {}", i, read.error()));
        listeners.push_back(std::move(*read));
    }
    Json ids = Json::array();
    for (auto& listener : listeners)
        ids.push_back(core.add_listener(webview, std::move(listener.event), listener.handler));
    return ids;
}

Result<Json> run(AppCore& core, std::string_view command, Invoke const& call)
{
    Json const empty = Json::object();
    Json const& args = call.json() && call.json()->is_object() ? *call.json() : empty;
    auto const& webview = call.caller.webview_label;
    if (command == "listen") {
        if (auto entries = args.find("listeners"); entries != args.end())
            return listen_all(core, webview, *entries);
        auto listener = TRY(listener_argument(args));
        return Json(core.add_listener(webview, std::move(listener.event), listener.handler));
    }
    if (command == "unlisten") {
        auto event = TRY(event_argument(args));
        if (!args.contains("eventId") || !args["eventId"].is_number_unsigned())
            return fail("missing or invalid `eventId`: expected a listener id");
        core.remove_listener(webview, event, args["eventId"].get<std::uint64_t>());
        return Json(nullptr);
    }
    if (command == "emit") {
        auto event = TRY(event_argument(args));
        core.emit(event, args.contains("payload") ? args["payload"] : Json(nullptr));
        return Json(nullptr);
    }
    if (command == "emit_to") {
        auto event = TRY(event_argument(args));
        std::string target;
        if (args.contains("target") && args["target"].is_string())
            target = args["target"].get<std::string>();
        else if (args.contains("target") && args["target"].is_object() && args["target"].contains("label")
            && args["target"]["label"].is_string())
            target = args["target"]["label"].get<std::string>();
        else
            return fail("missing or invalid `target`: expected a label");
        core.emit_to(target, event, args.contains("payload") ? args["payload"] : Json(nullptr));
        return Json(nullptr);
    }
    return fail("");
}

} // namespace

bool EventPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to")
        return false;
    auto result = run(*app.core(), command, call);
    call.responder.settle(result);
    return true;
}

} // namespace runtime
