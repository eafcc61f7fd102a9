/*
 * Builds the command table at compile time and looks commands up in it by name. Each row comes
 * from `command`, which takes the inputs and the runner from the handler's own signature, so a row
 * here states only the name, the place it runs and the senders. A second copy of the rows is
 * sorted by name for binary search, while the first keeps the written order for callers that list
 * every command. A static assertion checks the sorted copy, so a duplicate name or one of
 * unexpected length stops the build. Nothing is set up or changed at run time, so lookups need no
 * lock.
 */
#include "commands/command_table.hpp"

#include "commands/command_args.hpp"
#include "commands/handlers.hpp"

#include <algorithm>
#include <array>

namespace velk {

namespace {

// Senders: ShellPages for what only the web interface sends, for what hands out or writes
// the sign-in hand-over and downloads, and for what no script of the shell sends and no
// hosted page needs (windows, panes, navigation); TabPages for what the tab and full-screen
// scripts send; AnyPage for what hosted pages call of their own accord (the environment
// they were chosen in, their subscriptions, the sign-in's end, a link to the tab), under the
// own-id rule; SignInPage for the sign-in page's extraction script.
constexpr auto commands = std::to_array<CommandSpec>({
    command<handlers::get_app_config>("get_app_config", Runs::Call, Senders::ShellPages),
    command<handlers::update_app_config>("update_app_config", Runs::Call, Senders::ShellPages),
    command<handlers::save_app_config_immediate>("save_app_config_immediate", Runs::Call, Senders::ShellPages),
    command<handlers::create_window>("create_window", Runs::Call, Senders::ShellPages),
    command<handlers::close_window>("close_window", Runs::Call, Senders::ShellPages),
    command<handlers::get_window_layout>("get_window_layout", Runs::Call, Senders::ShellPages),
    command<handlers::open_settings_window>("open_settings_window", Runs::Call, Senders::ShellPages),
    command<handlers::open_updater_window>("open_updater_window", Runs::Call, Senders::ShellPages),
    command<handlers::close_updater_window>("close_updater_window", Runs::Call, Senders::ShellPages),
    command<handlers::show_window>("show_window", Runs::Call, Senders::ShellPages),
    command<handlers::toggle_maximize>("toggle_maximize", Runs::Call, Senders::TabPages),
    command<handlers::open_tab>("open_tab", Runs::Call, Senders::ShellPages),
    command<handlers::close_tab>("close_tab", Runs::Call, Senders::ShellPages),
    command<handlers::close_all_tabs>("close_all_tabs", Runs::Call, Senders::ShellPages),
    command<handlers::attach_tab>("attach_tab", Runs::Call, Senders::ShellPages),
    command<handlers::detach_tab>("detach_tab", Runs::Call, Senders::ShellPages),
    command<handlers::reorder_tabs>("reorder_tabs", Runs::Call, Senders::ShellPages),
    command<handlers::set_active_tab>("set_active_tab", Runs::Call, Senders::ShellPages),
    command<handlers::move_tab_to_pane>("move_tab_to_pane", Runs::Call, Senders::ShellPages),
    command<handlers::update_tab_pane>("update_tab_pane", Runs::Call, Senders::ShellPages),
    command<handlers::update_tab_title>("update_tab_title", Runs::Call, Senders::TabPages),
    command<handlers::inject_webview_script>("inject_webview_script", Runs::Call, Senders::ShellPages),
    command<handlers::request_reinject_scripts>("request_reinject_scripts", Runs::Call, Senders::TabPages),
    command<handlers::get_webview_url>("get_webview_url", Runs::Call, Senders::ShellPages),
    command<handlers::change_webview_themes>("change_webview_themes", Runs::Call, Senders::ShellPages),
    command<handlers::show_webview>("show_webview", Runs::Call, Senders::TabPages),
    command<handlers::close_share_dialog_on_webview_click>("close_share_dialog_on_webview_click", Runs::Call, Senders::TabPages),
    command<handlers::set_focused_webview>("set_focused_webview", Runs::Call, Senders::TabPages),
    command<handlers::show_zoom_indicator>("show_zoom_indicator", Runs::Call, Senders::ShellPages),
    command<handlers::refresh_webview>("refresh_webview", Runs::Call, Senders::ShellPages),
    command<handlers::navigate_webview>("navigate_webview", Runs::Call, Senders::ShellPages),
    command<handlers::create_tab_webview>("create_tab_webview", Runs::Task, Senders::ShellPages),
    command<handlers::inject_toggle_maximize>("inject_toggle_maximize", Runs::Call, Senders::ShellPages),
    command<handlers::create_login_webview>("create_login_webview", Runs::Task, Senders::ShellPages),
    command<handlers::navigate_login_webview>("navigate_login_webview", Runs::Call, Senders::ShellPages),
    command<handlers::navigate_login_callback>("navigate_login_callback", Runs::Call, Senders::ShellPages),
    command<handlers::navigate_tab_callback>("navigate_tab_callback", Runs::Call, Senders::ShellPages),
    command<handlers::show_login_webview>("show_login_webview", Runs::Call, Senders::ShellPages),
    command<handlers::hide_login_webview>("hide_login_webview", Runs::Call, Senders::ShellPages),
    command<handlers::close_login_webview>("close_login_webview", Runs::Call, Senders::ShellPages),
    // The pending hand-over carries the sign-in's `state`: a hosted page that read it could
    // forge a browser answer, and one that cleared it could break a sign-in.
    command<handlers::get_login_redirect_state>("get_login_redirect_state", Runs::Call, Senders::ShellPages),
    command<handlers::clear_login_redirect_state>("clear_login_redirect_state", Runs::Call, Senders::ShellPages),
    command<handlers::save_download>("save_download", Runs::Task, Senders::ShellPages),
    command<handlers::init_chunked_download>("init_chunked_download", Runs::Task, Senders::TabPages),
    command<handlers::append_download_chunk>("append_download_chunk", Runs::Task, Senders::TabPages),
    command<handlers::finalize_chunked_download>("finalize_chunked_download", Runs::Task, Senders::TabPages),
    command<handlers::cancel_chunked_download>("cancel_chunked_download", Runs::Task, Senders::TabPages),
    command<handlers::open_downloads_folder>("open_downloads_folder", Runs::Call, Senders::ShellPages),
    command<handlers::save_cookies>("save_cookies", Runs::Task, Senders::ShellPages),
    command<handlers::restore_cookies>("restore_cookies", Runs::Task, Senders::ShellPages),
    command<handlers::clear_cookies>("clear_cookies", Runs::Task, Senders::ShellPages),
    command<handlers::process_file_drop>("process_file_drop", Runs::Call, Senders::ShellPages),
    command<handlers::handle_file_drop>("handle_file_drop", Runs::Task, Senders::ShellPages),
    command<handlers::close_all_detached_windows>("close_all_detached_windows", Runs::Call, Senders::ShellPages),
    // The notification service answers over the session bus: never on the main thread.
    command<handlers::show_notification>("show_notification", Runs::Task, Senders::TabPages),
    command<handlers::send_kanto_apps>("send_kanto_apps", Runs::Call, Senders::SignInPage),
    command<handlers::send_subscription_list>("send_subscription_list", Runs::Call, Senders::AnyPage),
    command<handlers::save_environment_url>("save_environment_url", Runs::Call, Senders::AnyPage),
    command<handlers::emit_download_failed>("emit_download_failed", Runs::Call, Senders::TabPages),
    command<handlers::emit_open_new_tab>("emit_open_new_tab", Runs::Call, Senders::TabPages),
    command<handlers::emit_open_external_url>("emit_open_external_url", Runs::Call, Senders::TabPages),
    command<handlers::check_oauth_redirect>("check_oauth_redirect", Runs::Call, Senders::AnyPage),
    command<handlers::get_current_url>("get_current_url", Runs::Call, Senders::ShellPages),
    command<handlers::generate_deep_link>("generate_deep_link", Runs::Call, Senders::AnyPage),
    command<handlers::export_logs>("export_logs", Runs::Call, Senders::ShellPages),
});

// Compares byte by byte: `close_all_tabs` comes before `close_tab` because 'a' is below 't'. The
// comparison in `find_command` must keep to this same order, or the binary search would miss names
// that are in the table.
constexpr bool by_name(CommandSpec const& a, CommandSpec const& b)
{
    return a.name < b.name;
}

// The lambda is called on the spot and its result is a constant, so the sorting costs nothing at
// start-up and the array is ready before any other code runs.
constexpr auto sorted_commands = [] {
    // Sorts a copy, because `command_table` promises the order in which the rows are written. The
    // copied rows still share their input lists, as a `CommandSpec` holds only a span over them.
    auto sorted = commands;
    std::sort(sorted.begin(), sorted.end(), by_name);
    return sorted;
}();

// The length of `open_tab`. Adding a command with a shorter name means lowering this bound, and
// the text of the assertion below with it.
constexpr std::size_t shortest_name = 8;
// The length of `close_share_dialog_on_webview_click`. Together the bounds let `find_command` turn
// down a name by its size before it compares any text.
constexpr std::size_t longest_name = 35;

// Works on the sorted copy, where equal names are neighbours, so one pass over adjacent pairs
// finds every duplicate. On the unsorted rows the same pass would miss two equal names with
// another between them.
constexpr bool names_are_sound()
{
    for (std::size_t i = 0; i < sorted_commands.size(); ++i) {
        auto const size = sorted_commands[i].name.size();
        // A name outside the bounds would sit in the table but never be found, since
        // `find_command` returns null for such lengths before it searches.
        if (size < shortest_name || size > longest_name)
            return false;
        // The first row has no predecessor; without the test on `i`, the unsigned index 0 - 1
        // would wrap around to a huge value.
        if (i > 0 && sorted_commands[i - 1].name == sorted_commands[i].name)
            return false;
    }
    return true;
}

// Turns a bad row into a build error. Without it, the second of two equal names would compile and
// then never be reached, as the search stops at the first.
static_assert(names_are_sound(), "command names must be unique and 8 to 35 bytes long");

} // namespace

// The result points into the constant sorted array: it stays valid for the whole run and the
// caller must not free it. It is not the address of the matching row in `command_table`, so
// compare commands by name, not by pointer.
CommandSpec const* find_command(std::string_view name)
{
    // Both bounds are inclusive: 8 and 35 bytes go on to the search, while an empty name or one of
    // 36 bytes ends here.
    if (name.size() < shortest_name || name.size() > longest_name)
        return nullptr;
    // Finds the first row whose name is not less than the wanted one, which is the match if there
    // is one and otherwise the place where it would stand.
    auto found = std::lower_bound(sorted_commands.begin(), sorted_commands.end(), name,
        [](CommandSpec const& spec, std::string_view wanted) { return spec.name < wanted; });
    // The end test must come first, as `found` may not be dereferenced there. `zoom_page` sorts
    // after every row and gives the end; `open_tabs` lands on `open_updater_window`, and the
    // comparison of names turns it into null.
    if (found == sorted_commands.end() || found->name != name)
        return nullptr;
    return &*found;
}

// The span covers the rows as written, not the sorted copy, so a binary search by name does not
// work on it.
std::span<CommandSpec const> command_table()
{
    return commands;
}

} // namespace velk
