#pragma once
// Plain records shared by the framework's public API and its backends.

#include "runtime/json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

struct LogicalPosition {
    double x { 0 };
    double y { 0 };
};

struct PhysicalPosition {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
};

struct PhysicalSize {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

// A native window as the shell asks for it. Sizes are logical pixels. The window's main
// web view carries the window's label and loads `url`: an app-local path ("/welcome") or an
// absolute address.
struct WindowDef {
    std::string label;
    std::string url { "/" };
    std::string title;
    std::optional<double> width;      // absent: the framework's default (800 × 600)
    std::optional<double> height;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool visible { true };
    bool decorations { true };
    bool resizable { true };
    bool center { false };
    bool always_on_top { false };
    bool fullscreen { false };         // borderless, on the current monitor
    bool maximized { false };
    bool focus { true };
    bool drag_drop { true };           // native file drops reported as window events
    std::string user_agent;            // empty: the engine's own
};

enum class NavigationDecision {
    Allow,
    Cancel,
};

// Called on the main thread for every top-level navigation of a child web view, before it
// starts. The argument is the absolute address being navigated to.
using NavigationCallback = std::function<NavigationDecision(std::string const& url)>;

// A web view placed inside an existing window, above its main web view.
struct ChildWebviewDef {
    std::string label;
    std::string url;                   // absolute
    LogicalPosition position;          // relative to the window's content area
    PhysicalSize size;
    bool visible { false };
    std::string user_agent;
    NavigationCallback on_navigation;  // may be empty: every navigation is allowed
};

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path { "/" };
    std::optional<std::int64_t> expires; // Unix seconds; absent for a session cookie
    bool secure { false };
    bool http_only { false };
    std::string same_site;             // "Strict", "Lax", "None" or empty when unknown
};

enum class KeyState {
    Pressed,
    Released,
};

// A raw key event of one of the program's windows, with the key named as in the DOM's
// KeyboardEvent.code ("KeyT", "Tab", "ControlLeft", "NumpadAdd", ...).
struct DeviceEvent {
    std::string key_code;
    KeyState state { KeyState::Pressed };
};

struct FileDrop {
    std::vector<std::string> paths;
    PhysicalPosition position;
};

enum class WindowEventKind {
    Created,
    CloseRequested,
    Destroyed,
    Focused,
    Unfocused,
    Resized,
    Moved,
    ScaleFactorChanged,
    DragEnter,
    DragOver,
    DragDrop,
    DragLeave,
};

struct WindowEvent {
    WindowEventKind kind { WindowEventKind::Created };
    PhysicalSize size;                 // Resized
    PhysicalPosition position;         // Moved, drag events
    double scale_factor { 1.0 };       // ScaleFactorChanged
    std::vector<std::string> paths;    // DragEnter, DragDrop
};

[[nodiscard]] char const* window_event_name(WindowEventKind);

} // namespace runtime
