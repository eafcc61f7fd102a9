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

Result<Json> run(AppCore& core, std::string_view command, Invoke const& call)
{
    Json const empty = Json::object();
    Json const& args = call.json() && call.json()->is_object() ? *call.json() : empty;
    auto const& webview = call.caller.webview_label;
    if (command == "listen") {
        auto event = TRY(event_argument(args));
        if (!args.contains("handler") || !args["handler"].is_number_unsigned())
            return fail("missing or invalid `handler`: expected a callback id");
        return Json(core.add_listener(webview, event, args["handler"].get<std::uint64_t>()));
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
