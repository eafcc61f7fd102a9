#include "plugins/webview_plugin.hpp"

#include "plugins/plugin_commands.hpp"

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

// Each command but get_all_webviews acts on one web view: `label`, or the caller's own.
struct TargetArgs {
    std::optional<std::string> label;
    static constexpr reader::Field<TargetArgs> fields[] = {
        reader::member<&TargetArgs::label>("label", reader::keep_default),
    };
};

// {"x", "y"} or {"width", "height"}, in physical pixels.
struct PairArgs {
    std::optional<std::string> label;
    Json value;
    static constexpr reader::Field<PairArgs> fields[] = {
        reader::member<&PairArgs::label>("label", reader::keep_default),
        reader::member<&PairArgs::value>("value"),
    };
};

struct ZoomArgs {
    std::optional<std::string> label;
    double value { 1.0 };
    static constexpr reader::Field<ZoomArgs> fields[] = {
        reader::member<&ZoomArgs::label>("label", reader::keep_default),
        reader::member<&ZoomArgs::value>("value"),
    };
};

// Which web views a command may reach from the calling page.
enum class Reach {
    // A page drives the web views of its own window only: one that moved on to another
    // window is that window's now, though the page it left may still hold its label.
    OwnWindow,
    // The zoom is the application's: the program's own window pages set it on every web
    // view of every window; any other page, as above.
    EveryWindowFromProgramPages,
};

template<typename Args>
Result<Webview> target(App const& app, Invoke const& call, Args const& args, Reach reach = Reach::OwnWindow)
{
    auto const label = args.label.value_or(call.caller.webview_label);
    auto webview = app.get_webview(label);
    bool const everywhere = reach == Reach::EveryWindowFromProgramPages && call.caller.origin == OriginKind::Local
        && call.caller.is_main_webview;
    if (!webview || (!everywhere && webview->window_label() != call.caller.window_label))
        return fail("webview not found: " + label);
    return *webview;
}

// One member of `value` as a whole number of type T, refused outside T's range.
template<typename T>
Result<T> whole(std::string_view command, Json const& value, std::string_view member)
{
    auto found = value.find(std::string(member));
    if (found == value.end())
        return fail(reader::invalid_args(command, "value", reader::missing_field(member)));
    auto number = reader::read_f64(*found);
    if (!number)
        return fail(reader::invalid_args(command, "value", number.error()));
    if (*number < std::numeric_limits<T>::min() || *number > std::numeric_limits<T>::max())
        return fail(reader::invalid_args(command, "value", std::string(member) + " out of range"));
    return static_cast<T>(std::lround(*number));
}

Result<Json> get_all_webviews(WebviewPlugin&, App const& app, Invoke const&, NoArgs const&)
{
    return all_webviews(app);
}

Result<Json> webview_position(WebviewPlugin&, App const& app, Invoke const& call, TargetArgs const& args)
{
    return position_json(TRY(TRY(target(app, call, args)).position()));
}

Result<Json> webview_size(WebviewPlugin&, App const& app, Invoke const& call, TargetArgs const& args)
{
    return size_json(TRY(TRY(target(app, call, args)).size()));
}

// A point or a size from two members of `value`.
template<typename Pair, typename Part>
Result<Pair> pair_of(std::string_view command, Json const& value, std::string_view first, std::string_view second)
{
    return Pair { TRY(whole<Part>(command, value, first)), TRY(whole<Part>(command, value, second)) };
}

Result<> set_webview_position(WebviewPlugin&, App const& app, Invoke const& call, PairArgs const& args)
{
    auto const webview = TRY(target(app, call, args));
    return webview.set_position(TRY((pair_of<PhysicalPosition, std::int32_t>("set_webview_position", args.value, "x", "y"))));
}

Result<> set_webview_size(WebviewPlugin&, App const& app, Invoke const& call, PairArgs const& args)
{
    auto const webview = TRY(target(app, call, args));
    return webview.set_size(TRY((pair_of<PhysicalSize, std::uint32_t>("set_webview_size", args.value, "width", "height"))));
}

Result<> set_webview_zoom(WebviewPlugin&, App const& app, Invoke const& call, ZoomArgs const& args)
{
    auto const webview = TRY(target(app, call, args, Reach::EveryWindowFromProgramPages));
    if (!std::isfinite(args.value) || args.value <= 0)
        return fail(reader::invalid_args("set_webview_zoom", "value", "expected a positive zoom factor"));
    return webview.set_zoom(args.value);
}

// A command that runs one operation of the web view and answers null.
template<Result<> (Webview::*Operation)() const>
Result<> on_webview(WebviewPlugin&, App const& app, Invoke const& call, TargetArgs const& args)
{
    return (TRY(target(app, call, args)).*Operation)();
}

constexpr PluginCommand<WebviewPlugin> commands[] = {
    command<get_all_webviews>("get_all_webviews"),
    command<webview_position>("webview_position"),
    command<webview_size>("webview_size"),
    command<set_webview_position>("set_webview_position"),
    command<set_webview_size>("set_webview_size"),
    command<set_webview_zoom>("set_webview_zoom"),
    command<on_webview<&Webview::show>>("webview_show"),
    command<on_webview<&Webview::hide>>("webview_hide"),
    command<on_webview<&Webview::close>>("webview_close"),
};

} // namespace

bool WebviewPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_command<WebviewPlugin>(commands, *this, app, command, call);
}

} // namespace runtime
