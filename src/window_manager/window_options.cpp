/*
 * Builds a WindowOptions by starting from the struct's defaults and letting each usable key
 * overwrite its own field, so one bad value never spoils the others.
 */
#include "window_manager/window_options.hpp"

namespace velk {

using runtime::Json;

namespace {

// A width or height: only a non-negative integer counts; a fraction or a negative number
// leaves the default.
void read_size(Json const& options, char const* key, std::uint64_t& out)
{
    auto found = options.find(key);
    if (found == options.end() || !found->is_number_integer())
        return;
    // Unsigned values skip the signed read, which cannot hold one above 2^63 - 1. A -5 stops here,
    // before the unsigned read below would make it a huge size; 0 passes.
    if (!found->is_number_unsigned() && found->get<std::int64_t>() < 0)
        return;
    out = found->get<std::uint64_t>();
}

void read_string(Json const& options, char const* key, std::string& out)
{
    auto found = options.find(key);
    if (found != options.end() && found->is_string())
        out = found->get<std::string>();
}

} // namespace

WindowOptions window_options_from_json(std::string const& window_type, Json const* options)
{
    WindowOptions out;
    // Set before the early return, so "main" is full-screen even without options; an explicit
    // false below still turns it off.
    out.fullscreen = window_type == "main";
    if (options == nullptr || !options->is_object())
        return out;
    read_string(*options, "url", out.url);
    read_string(*options, "title", out.title);
    read_size(*options, "width", out.width);
    read_size(*options, "height", out.height);
    auto fullscreen = options->find("fullscreen");
    if (fullscreen != options->end() && fullscreen->is_boolean())
        out.fullscreen = fullscreen->get<bool>();
    return out;
}

} // namespace velk
