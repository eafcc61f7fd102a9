#pragma once
// Plain records shared by the framework's public API and its backends.

#include "runtime/json.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

// An image of 8-bit RGBA pixels, rows top to bottom with nothing between them; shared and
// never changed once made.
struct Icon {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::shared_ptr<std::vector<std::uint8_t> const> rgba;

    // True when the pixels are exactly width × height × 4 bytes and there is at least one.
    [[nodiscard]] bool is_complete() const;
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
    // Where the window's top-left corner goes on the screen, in logical pixels; moved in as
    // far as needed to keep the window on the monitor that holds the point. Absent: the
    // backend places the window (centred with `center`).
    std::optional<LogicalPosition> position;
    bool always_on_top { false };
    bool fullscreen { false };         // borderless, on the current monitor
    bool maximized { false };
    bool focus { true };
    bool drag_drop { true };           // file drops on the main web view reported as window events
    std::string user_agent;            // empty: the engine's own
    // What the desktop shows for the window (taskbar, window switcher). Absent: the
    // program's default icon (Context::default_icon).
    std::optional<Icon> icon;
    // A hidden window made ahead of need: its page loads once a window of the program has
    // been shown (or it is shown or navigated itself), so that it does not compete with the
    // first window's start. Backends that load at no cost may load it at once.
    bool load_after_first_shown { false };
};

enum class NavigationDecision {
    Allow,
    Cancel,
};

// Called on the main thread for every navigation of a child web view's top-level document,
// each redirect hop included, before anything of the new page is shown; loads of frames
// inside the page never come here. The argument is the absolute address of the hop. A
// cancelled navigation leaves the current document as it is. The callback must not close
// or navigate its own web view.
using NavigationCallback = std::function<NavigationDecision(std::string const& url)>;

// Called on the main thread, after the fact, when the page of a child web view asks for a
// new browsing context (a link with a target, window.open). The engine opens none; the
// argument is the absolute address asked for ("about:blank" for an empty one).
using NewWindowCallback = std::function<void(std::string const& url)>;

// What happened to the top-level document of a child web view.
enum class PageLoadKind {
    Committed, // a new document replaced the old one
    DomReady,  // the document has been parsed (its DOMContentLoaded)
};

struct PageLoadEvent {
    PageLoadKind kind { PageLoadKind::Committed };
    std::string url; // the document's address
};

// Called on the main thread, after the fact, for each report of PageLoadEvent.
using PageLoadCallback = std::function<void(PageLoadEvent const&)>;

// A web view placed inside an existing window, above its main web view. Child web views show
// pages of other origins: the engine keeps its own context menu and full screen from them,
// denies their permission requests, and a size beyond the window's content area is cut to it.
struct ChildWebviewDef {
    std::string label;
    std::string url;                   // absolute
    LogicalPosition position;          // relative to the window's content area
    PhysicalSize size;
    bool visible { false };
    std::string user_agent;
    NavigationCallback on_navigation;  // may be empty: every navigation is allowed
    NewWindowCallback on_new_window;   // may be empty: the request is dropped
    PageLoadCallback on_page_load;     // may be empty
    // Put into every top-level document of the web view as it starts, in the page's own
    // world after the page bridge and before the page's scripts; empty: none. A script that
    // may also be evaluated by other means must make a repeat harmless.
    std::string document_script;
    // Files dragged onto it from outside the program are reported as drag events of its
    // window, whatever the window's own web view does; other drags (text, links, drags
    // that start in the program) stay the page's. False: the page gets file drops too.
    bool drag_drop { true };
    // Web views that ask for it share a web process by site: this one starts in the process
    // of such a web view whose page is on the site of `url` (its scheme and registrable
    // domain), when one is open. False, or no such web view: a process of its own.
    bool share_site_process { false };
};

// What a child web view takes on when it moves to another window: the label it goes by
// there, and the callbacks and document script that belong to that label. Its page stays
// as it is (document, address, history, web process, zoom), so does its placement, cut to
// the new window's content area; it arrives hidden.
struct ChildWebviewMove {
    std::string label;
    NavigationCallback on_navigation;
    NewWindowCallback on_new_window;
    PageLoadCallback on_page_load;
    // From its next document on; the current one keeps what it has.
    std::string document_script;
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
    // When the key moved, in milliseconds of the clock the desktop stamps its events with
    // (not the program's clock); nothing when the event carries no time. A loaded program
    // can see a key long after it moved: this is when the user pressed it.
    std::optional<std::chrono::milliseconds> time;
};

struct EngineInfo {
    std::string name;
    std::string version;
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
    std::string webview;               // drag events: the label of the web view under the pointer
};

[[nodiscard]] char const* window_event_name(WindowEventKind);

} // namespace runtime
