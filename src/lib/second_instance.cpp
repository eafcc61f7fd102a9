#include "lib/second_instance.hpp"

#include "navigation/deep_link_text.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib";

} // namespace

void on_second_instance(runtime::App const& app, std::vector<std::string> const& argv, std::string const&)
{
    runtime::log::info(log_target, "[SingleInstance] New instance opened with argv: " + format_argv_for_log(argv));

    // Only the first argument after the program path is tested.
    if (argv.size() < 2 || !is_deep_link(argv[1]))
        return;
    auto const& link = argv[1];
    runtime::log::info(log_target, "[SingleInstance] Deep link detected: " + without_query_and_fragment(link));

    if (auto emitted = app.emit(std::string(deep_link_new_url.name), runtime::Json::array({ link })); !emitted)
        runtime::log::error(log_target, "[SingleInstance] Failed to emit deep-link event: " + emitted.error());

    if (auto main = app.get_window("main")) {
        // Bringing the window forward is best effort; a refusal changes nothing for the pages.
        (void)main->set_focus();
        (void)main->unminimize();
    }
}

} // namespace velk
