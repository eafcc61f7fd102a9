/*
 * Checks that an icon's pixel data fits its dimensions and gives window events their names as
 * text.
 */
#include "runtime/types.hpp"

namespace runtime {

bool Icon::is_complete() const
{
    // Widened before multiplying, so the product is formed in 64 bits. A 16 by 16 icon needs 1024
    // bytes; a zero side gives 0 and is refused.
    auto const bytes = std::uint64_t { width } * height * 4;
    return bytes > 0 && rgba && rgba->size() == bytes;
}

char const* window_event_name(WindowEventKind kind)
{
    switch (kind) {
    case WindowEventKind::Created: return "created";
    case WindowEventKind::CloseRequested: return "close-requested";
    case WindowEventKind::Destroyed: return "destroyed";
    case WindowEventKind::Focused: return "focus";
    case WindowEventKind::Unfocused: return "blur";
    case WindowEventKind::Resized: return "resize";
    case WindowEventKind::Moved: return "move";
    case WindowEventKind::ScaleFactorChanged: return "scale-change";
    case WindowEventKind::DragEnter: return "drag-enter";
    case WindowEventKind::DragOver: return "drag-over";
    case WindowEventKind::DragDrop: return "drag-drop";
    case WindowEventKind::DragLeave: return "drag-leave";
    }
    // Reached only by a value outside the cases above.
    return "unknown";
}

} // namespace runtime
