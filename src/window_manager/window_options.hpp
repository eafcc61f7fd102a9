#pragma once
// The `options` argument of `create_window`: only a JSON object is read, and each key only
// when it has the accepted type; everything else falls back to its default.

#include "runtime/json.hpp"
#include "runtime/types.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velk {

struct WindowOptions {
    std::string url { "/" };
    std::string title { "VELK QV" };
    std::uint64_t width { 1200 };
    std::uint64_t height { 800 };
    bool fullscreen { false };
    // The screen point for the window's top-left corner; none: centred.
    std::optional<runtime::LogicalPosition> position;
};

// `options` may be null (argument absent or null). `window_type` "main" turns full-screen on
// unless the options say otherwise.
[[nodiscard]] WindowOptions window_options_from_json(std::string const& window_type, runtime::Json const* options);

} // namespace velk
