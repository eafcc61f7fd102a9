/*
 * Fills in runtime window definitions without creating anything; the manager passes them on to the
 * runtime. The two singleton definitions use fixed labels, by which the manager finds a window
 * that already exists, while the third takes its label and options from the caller.
 */
#include "window_manager/window_definitions.hpp"

namespace velk {

namespace {

constexpr char const user_agent[] = "velk-qv-desktop";

} // namespace

runtime::WindowDef settings_definition()
{
    runtime::WindowDef def;
    def.label = "settings";
    def.url = "/settings";
    def.title = "Instellingen";
    def.width = 900;
    def.height = 600;
    def.min_width = 600;
    def.min_height = 400;
    def.resizable = true;
    // Built hidden: opening the window takes a separate show call after creation.
    def.visible = false;
    def.decorations = false;
    def.center = true;
    def.user_agent = user_agent;
    def.load_after_first_shown = true;
    return def;
}

runtime::WindowDef updater_definition()
{
    runtime::WindowDef def;
    def.label = "updater";
    def.url = "/updater";
    def.title = "Update";
    def.width = 450;
    def.height = 350;
    def.min_width = 400;
    def.min_height = 300;
    def.resizable = false;
    def.visible = false;
    def.decorations = false;
    def.center = true;
    def.always_on_top = true;
    def.user_agent = user_agent;
    def.load_after_first_shown = true;
    return def;
}

runtime::WindowDef created_window_definition(std::string const& label, WindowOptions const& options)
{
    runtime::WindowDef def;
    def.label = label;
    def.url = options.url;
    def.title = options.title;
    def.decorations = false;
    // In full screen the width, height and position of the options are ignored, and those fields
    // keep their WindowDef defaults.
    if (options.fullscreen) {
        def.fullscreen = true;
    } else {
        def.width = static_cast<double>(options.width);
        def.height = static_cast<double>(options.height);
        def.resizable = true;
        def.position = options.position;
        // Centring and an explicit position exclude each other: a given position turns centring
        // off, and without one the window is centred.
        def.center = !options.position;
    }
    def.user_agent = user_agent;
    return def;
}

} // namespace velk
