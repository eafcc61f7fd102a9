#include "plugins/webview_plugin.hpp"

#include "plugins/plugin_args.hpp"

#include "runtime/app.hpp"

#include <cmath>
#include <limits>

namespace runtime {

namespace {

Json position_json(PhysicalPosition const& position)
{
    return Json { { "x", position.x }, { "y", position.y } };
}

Json size_json(PhysicalSize const& size)
{
    return Json { { "width", size.width }, { "height", size.height } };
}

// Web views whose state cannot be read (one closing meanwhile) are left out.
Json all_webviews(App const& app)
{
    Json list = Json::array();
    for (auto const& webview : app.webviews()) {
        auto position = webview.position();
        auto size = webview.size();
        auto visible = webview.is_visible();
        if (!position || !size || !visible)
            continue;
        list.push_back(Json { { "label", webview.label() }, { "windowLabel", webview.window_label() },
            { "position", position_json(*position) }, { "size", size_json(*size) }, { "visible", *visible } });
    }
    return list;
}

Result<Webview> target(App const& app, PluginArgs const& args, Invoke const& call)
{
    auto label = TRY(args.optional_string("label")).value_or(call.caller.webview_label);
    auto webview = app.get_webview(label);
    // A page drives the web views of its own window only: one that moved on to another
    // window is that window's now, though the page it left may still hold its label.
    if (!webview || webview->window_label() != call.caller.window_label)
        return fail("webview not found: " + label);
    return *webview;
}

Result<std::int32_t> coordinate(PluginArgs const& args, Json const& value, std::string_view member)
{
    auto const number = TRY(args.number_in(value, "value", member));
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        return fail(args.error("value", std::string(member) + " out of range"));
    return static_cast<std::int32_t>(std::lround(number));
}

Result<std::uint32_t> extent(PluginArgs const& args, Json const& value, std::string_view member)
{
    auto const number = TRY(args.number_in(value, "value", member));
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max())
        return fail(args.error("value", std::string(member) + " out of range"));
    return static_cast<std::uint32_t>(std::lround(number));
}

Result<Json> run(App const& app, std::string_view command, Invoke const& call)
{
    PluginArgs args(call, command);
    if (command == "get_all_webviews")
        return all_webviews(app);
    auto const webview = TRY(target(app, args, call));
    if (command == "webview_position")
        return position_json(TRY(webview.position()));
    if (command == "webview_size")
        return size_json(TRY(webview.size()));
    if (command == "set_webview_position") {
        auto const value = TRY(args.object("value"));
        PhysicalPosition position { TRY(coordinate(args, value, "x")), TRY(coordinate(args, value, "y")) };
        TRY_VOID(webview.set_position(position));
    } else if (command == "set_webview_size") {
        auto const value = TRY(args.object("value"));
        PhysicalSize size { TRY(extent(args, value, "width")), TRY(extent(args, value, "height")) };
        TRY_VOID(webview.set_size(size));
    } else if (command == "set_webview_zoom") {
        auto const factor = TRY(args.number("value"));
        if (!std::isfinite(factor) || factor <= 0)
            return fail(args.error("value", "expected a positive zoom factor"));
        TRY_VOID(webview.set_zoom(factor));
    } else if (command == "webview_show") {
        TRY_VOID(webview.show());
    } else if (command == "webview_hide") {
        TRY_VOID(webview.hide());
    } else {
        TRY_VOID(webview.close());
    }
    return Json(nullptr);
}

constexpr std::string_view commands[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_show",
    "webview_hide",
    "webview_close",
};

} // namespace

bool WebviewPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_known_command(commands, app, command, call, run);
}

} // namespace runtime
