// The part of xdotool's commands that the tests use, for a Wayland session under a wlroots
// compositor (sway): keys and text through a virtual keyboard, the pointer and its buttons
// through a virtual pointer, and the windows looked up, moved, sized and focused through
// the compositor's own commands (swaymsg).
//
//   velk_wl_input --serve SOCKET   holds the virtual keyboard and pointer on $WAYLAND_DISPLAY
//                                  and carries out the commands that come to SOCKET
//   velk_wl_input COMMAND...       hands COMMAND... to the server at $VELK_WL_INPUT, prints
//                                  its answer and exits with its status
//
// One server holds both devices for the whole session: the pointer must stay one device
// from a button's press to its release, and a compositor gives its clients a pointer only
// while some pointer device exists. The keyboard's keymap is the standard US one with its
// evdev key numbers, so the keys arrive as a real keyboard's would (the program names
// them by those numbers); wtype, which makes up a keymap of its own per symbol, cannot
// give that.
//
// Commands, chained as with xdotool: key [--clearmodifiers] [--delay MS] CHORD...,
// keydown CHORD..., keyup CHORD..., type [--delay MS] TEXT, mousemove [--window ID] X Y,
// mousedown BUTTON, mouseup BUTTON, click BUTTON, sleep SECONDS,
// search [--onlyvisible] [--name REGEX] [--pid PID] [--class APP_ID_REGEX],
// getwindowgeometry [--shell] ID,
// getactivewindow, windowsize ID W H, windowmove ID X Y, windowactivate [--sync] ID,
// windowfocus [--sync] ID.

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <nlohmann/json.hpp>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::json;

// Thrown for whatever stops a command or the start of the server. While serving, execute's
// failures become an answer to the client and the server goes on; during connect they end the
// program.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Key names as xdotool takes them (X keysym names and its own short forms), to evdev codes.
std::map<std::string, unsigned> const key_names {
    { "ctrl", KEY_LEFTCTRL }, { "control", KEY_LEFTCTRL }, { "Control_L", KEY_LEFTCTRL }, { "Control_R", KEY_RIGHTCTRL },
    { "shift", KEY_LEFTSHIFT }, { "Shift_L", KEY_LEFTSHIFT }, { "Shift_R", KEY_RIGHTSHIFT },
    { "alt", KEY_LEFTALT }, { "Alt_L", KEY_LEFTALT }, { "Alt_R", KEY_RIGHTALT },
    { "super", KEY_LEFTMETA }, { "Super_L", KEY_LEFTMETA }, { "Super_R", KEY_RIGHTMETA },
    { "Tab", KEY_TAB }, { "Return", KEY_ENTER }, { "Escape", KEY_ESC }, { "BackSpace", KEY_BACKSPACE },
    { "space", KEY_SPACE }, { "Delete", KEY_DELETE }, { "Home", KEY_HOME }, { "End", KEY_END },
    { "Left", KEY_LEFT }, { "Right", KEY_RIGHT }, { "Up", KEY_UP }, { "Down", KEY_DOWN },
    { "equal", KEY_EQUAL }, { "minus", KEY_MINUS }, { "plus", KEY_EQUAL },
    { "KP_Add", KEY_KPPLUS }, { "KP_Subtract", KEY_KPMINUS }, { "KP_0", KEY_KP0 },
    { "F1", KEY_F1 }, { "F2", KEY_F2 }, { "F3", KEY_F3 }, { "F4", KEY_F4 }, { "F5", KEY_F5 }, { "F6", KEY_F6 },
    { "F7", KEY_F7 }, { "F8", KEY_F8 }, { "F9", KEY_F9 }, { "F10", KEY_F10 }, { "F11", KEY_F11 }, { "F12", KEY_F12 },
};

// The keys of the US layout's printable characters: the code and whether Shift is held.
std::optional<std::pair<unsigned, bool>> key_for_char(char c)
{
    // The string and the array run in parallel: "w" is at index 1, and so is KEY_W. Any change
    // must be made in both.
    static std::string const letters = "qwertyuiopasdfghjklzxcvbnm";
    static unsigned const letter_codes[] = { KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P, KEY_A,
        KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J, KEY_K, KEY_L, KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M };
    // Looks up the lower-case form and takes Shift from the original: "T" gives KEY_T with Shift.
    // The casts matter, because the ctype functions are undefined for a negative char.
    if (auto at = letters.find(static_cast<char>(std::tolower(static_cast<unsigned char>(c)))); at != std::string::npos)
        return std::pair { letter_codes[at], static_cast<bool>(std::isupper(static_cast<unsigned char>(c))) };
    // Three parallel lists of 22 entries: "!" and "1" share index 0 and so KEY_1, "?" and "/"
    // share index 20 and so KEY_SLASH. A space is in both strings, but the plain one is searched
    // first, so it is typed without Shift.
    static std::string const plain = "1234567890-=[];'`\\,./ ";
    static std::string const shifted = "!@#$%^&*()_+{}:\"~|<>? ";
    static unsigned const codes[] = { KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9, KEY_0, KEY_MINUS,
        KEY_EQUAL, KEY_LEFTBRACE, KEY_RIGHTBRACE, KEY_SEMICOLON, KEY_APOSTROPHE, KEY_GRAVE, KEY_BACKSLASH, KEY_COMMA,
        KEY_DOT, KEY_SLASH, KEY_SPACE };
    if (auto at = plain.find(c); at != std::string::npos)
        return std::pair { codes[at], false };
    if (auto at = shifted.find(c); at != std::string::npos)
        return std::pair { codes[at], true };
    // Whatever the layout has no plain key for, such as a newline or a byte of a non-ASCII
    // character, has no answer, and the callers turn that into a failure.
    return std::nullopt;
}

// Names in the table come first, then single characters. A character that needs Shift is refused,
// because the returned code has no room to say so: "t" works, while "T" has to be written as
// shift+t.
unsigned key_code(std::string const& name)
{
    if (auto it = key_names.find(name); it != key_names.end())
        return it->second;
    if (name.size() == 1)
        if (auto key = key_for_char(name[0]); key && !key->second)
            return key->first;
    throw Failure("unknown key: " + name);
}

// Splits at the plus signs and keeps the order, which is the order of pressing: "ctrl+t" gives
// KEY_LEFTCTRL, KEY_T.
std::vector<unsigned> chord_codes(std::string const& chord)
{
    std::vector<unsigned> codes;
    std::size_t start = 0;
    // The comparison includes the end of the string on purpose. In "ctrl+" the part after the plus
    // is empty, and this last round hands it to key_code, which refuses it.
    while (start <= chord.size()) {
        auto end = chord.find('+', start);
        // A chord ending in "+" names the plus key itself.
        if (end == start && end + 1 == chord.size()) {
            // For "ctrl++" the first round takes "ctrl" and moves to index 5, where the next plus
            // is also the last character, so it is the key and not a separator.
            codes.push_back(key_code("plus"));
            break;
        }
        codes.push_back(key_code(chord.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return codes;
}

// Only stamps the events sent to the compositor, which need milliseconds from any fixed start. The
// cut to 32 bits wraps after about 49 days.
std::uint32_t now_ms()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Runs a program (no shell) and returns what it printed; fails on a non-zero exit.
std::string run_capture(std::vector<std::string> const& argv)
{
    int out[2];
    if (pipe(out) != 0)
        throw Failure("pipe: " + std::string(std::strerror(errno)));
    pid_t pid = fork();
    if (pid < 0)
        throw Failure("fork: " + std::string(std::strerror(errno)));
    // The child may leave this block only through execvp or _exit; returning would leave two
    // copies of the server running.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (auto const& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when the program could not be started. _exit skips the exit handlers and
        // stdio buffers copied from the parent, and the parent sees 127 as an ordinary failure.
        _exit(127);
    }
    // While the parent held its own copy of the writing end, the read loop would never see the end
    // of the output.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Reads everything before waiting for the child. The other way round, a child with more output
    // than the pipe holds, easily the case for a window tree, would block on writing while the
    // parent waited for it.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Failure(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " failed: " + text);
    return text;
}

// Raw JSON of the whole layout, fetched anew for each command that looks up windows, because
// windows come, go and move between commands.
Json sway_tree()
{
    return Json::parse(run_capture({ "swaymsg", "-r", "-t", "get_tree" }));
}

void sway_command(std::string const& command)
{
    // The double dash stops swaymsg from reading the command's words as options of its own.
    auto reply = Json::parse(run_capture({ "swaymsg", "-r", "--", command }));
    // The reply lists one result for each command that was run; one refusal fails the whole, and a
    // missing success field counts as a refusal.
    for (auto const& result : reply)
        if (!result.value("success", false))
            throw Failure("sway refused \"" + command + "\": " + result.value("error", std::string("no reason given")));
}

// Every view (a window of a client) of the tree, in the tree's order.
void collect_views(Json const& node, std::vector<Json const*>& views)
{
    // Outputs, workspaces and containers that only split the space carry no client process, so the
    // pid and the type together pick out real windows. The stored pointers point into the tree,
    // which the caller must keep alive as long as the list.
    if (node.contains("pid") && (node.value("type", "") == "con" || node.value("type", "") == "floating_con"))
        views.push_back(&node);
    // Floating windows hang in a list of their own beside the tiled ones, so both have to be
    // walked.
    for (auto const* key : { "nodes", "floating_nodes" })
        if (node.contains(key))
            for (auto const& child : node[key])
                collect_views(child, views);
}

struct Box {
    long x, y, width, height;
};

// A view's content on the screen: the container's place plus the content's place in it.
Box view_box(Json const& view)
{
    // The first rectangle is on the screen, the second relative to the first: a container at
    // 100,50 whose content starts at 2,24 puts the content at 102,74. Width and height are those
    // of the content, without title bar or borders.
    auto const& rect = view["rect"];
    auto const& inner = view["window_rect"];
    return Box { rect.value("x", 0L) + inner.value("x", 0L), rect.value("y", 0L) + inner.value("y", 0L),
        inner.value("width", 0L), inner.value("height", 0L) };
}

// Never returns null: an unknown id ends the command, so callers dereference the result directly.
Json const* find_view(std::vector<Json const*> const& views, long id)
{
    for (auto const* view : views)
        if (view->value("id", -1L) == id)
            return view;
    throw Failure("no window " + std::to_string(id));
}

// Takes a decimal number with an optional sign, and nothing after it.
long number(std::string const& text)
{
    try {
        std::size_t used = 0;
        long value = std::stol(text, &used);
        // stol stops at the first character it can't use: for "12px" it reads 2 of 4 characters,
        // so the text is refused. Empty and overflowing texts throw instead, and both ways end in
        // the same failure below.
        if (used == text.size())
            return value;
    } catch (std::exception const&) {
    }
    throw Failure("not a number: " + text);
}

// Holds the Wayland connection and the two virtual devices for the life of the server. Keys and
// buttons stay down between requests because these objects stay. All work is done on one thread,
// and the objects are given back when the process ends.
class Devices {
public:
    // Has to succeed before run_socket, which polls the connection and sends through the devices
    // made here.
    void connect();
    void run_socket(char const* path);

private:
    // Carries out one request, which may chain several commands, and returns what they print;
    // throws on the first that fails.
    std::string execute(std::vector<std::string> const& args);
    void send_key(unsigned code, bool pressed);
    void move_to(long x, long y);
    void button(unsigned button, bool pressed);
    void settle();

    static void on_global(void* data, wl_registry* registry, std::uint32_t name, char const* interface, std::uint32_t version);
    // The seat and the two managers are bound once at the start, so a global that goes away later
    // is not followed.
    static void on_global_remove(void*, wl_registry*, std::uint32_t) { }

    wl_display* m_display { nullptr };
    wl_seat* m_seat { nullptr };
    zwp_virtual_keyboard_manager_v1* m_keyboards { nullptr };
    zwlr_virtual_pointer_manager_v1* m_pointers { nullptr };
    zwp_virtual_keyboard_v1* m_keyboard { nullptr };
    zwlr_virtual_pointer_v1* m_pointer { nullptr };
    xkb_context* m_xkb { nullptr };
    xkb_keymap* m_keymap { nullptr };
    // A local copy of the keyboard's state, fed with every key sent, from which the modifiers are
    // worked out.
    xkb_state* m_state { nullptr };
    std::set<unsigned> m_held_keys;
    std::set<unsigned> m_held_buttons;
    // The space the pointer can move in, measured from 0,0 and filled in at the end of connect.
    Box m_layout { 0, 0, 0, 0 };
};

// Called for each global the compositor announces, while connect waits in its first round trip. It
// keeps what the devices need and ignores the rest; the data pointer is the object given to the
// listener.
void Devices::on_global(void* data, wl_registry* registry, std::uint32_t name, char const* interface, std::uint32_t)
{
    auto* self = static_cast<Devices*>(data);
    // Where there are several seats, the first one is kept, and both devices are then created on
    // it.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
        self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        self->m_keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        self->m_pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void Devices::connect()
{
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        throw Failure("cannot connect to the Wayland display");
    // The library keeps a pointer to the listener and does not copy it, so it must be static.
    static wl_registry_listener const listener { &on_global, &on_global_remove };
    wl_registry_add_listener(wl_display_get_registry(m_display), &listener, this);
    // The globals are announced during this round trip; before it ends the three members checked
    // next are still null.
    wl_display_roundtrip(m_display);
    if (!m_seat || !m_keyboards || !m_pointers)
        throw Failure("the compositor offers no seat, virtual keyboard or virtual pointer");

    m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The evdev rules matter as much as the US layout: they give the keys numbers that match the
    // codes send_key passes on.
    xkb_rule_names names { "evdev", "pc105", "us", "", "" };
    m_keymap = xkb_keymap_new_from_names(m_xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!m_keymap)
        throw Failure("cannot compile the US keymap (xkb-data missing?)");
    m_state = xkb_state_new(m_keymap);
    char* text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The terminating zero belongs to the keymap text and is counted in the size sent along.
    std::size_t size = std::strlen(text) + 1;
    // The protocol passes a keymap as a file descriptor, and this one exists only in memory.
    // Close-on-exec keeps it out of the programs run_capture starts.
    int fd = memfd_create("velk-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size))
        throw Failure("cannot hand over the keymap");
    std::free(text);
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_keyboards, m_seat);
    // Must come before the first key: the protocol treats a key from a virtual keyboard without a
    // keymap as an error.
    zwp_virtual_keyboard_v1_keymap(m_keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd, static_cast<std::uint32_t>(size));
    // The library has made its own copy of the descriptor while queuing the request, so this one
    // can go.
    close(fd);
    m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_pointers, m_seat);
    // Waits until the compositor has handled the creation of both devices, so the first command
    // finds them in place.
    wl_display_roundtrip(m_display);

    // The pointer's absolute positions are fractions of the whole layout.
    auto outputs = Json::parse(run_capture({ "swaymsg", "-r", "-t", "get_outputs" }));
    long right = 0;
    long bottom = 0;
    for (auto const& output : outputs) {
        auto const& rect = output["rect"];
        // Takes the outermost right and bottom edges: two outputs of 1920 by 1080 side by side
        // give 3840 by 1080.
        right = std::max(right, rect.value("x", 0L) + rect.value("width", 0L));
        bottom = std::max(bottom, rect.value("y", 0L) + rect.value("height", 0L));
    }
    // With no extent there would be nothing to measure pointer positions against.
    if (right == 0 || bottom == 0)
        throw Failure("the compositor has no output");
    m_layout = Box { 0, 0, right, bottom };
}

// Returns when the compositor has handled everything sent so far. It does not wait for the windows
// to react; a test has to poll for that.
void Devices::settle()
{
    if (wl_display_roundtrip(m_display) < 0)
        throw Failure("the Wayland display is gone");
}

// The key itself goes first, then the modifiers that result from it. After Shift has gone down,
// the compositor thus knows of Shift before the next key arrives, and that key counts as shifted.
void Devices::send_key(unsigned code, bool pressed)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, now_ms(), code,
        pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // A virtual keyboard reports its modifiers itself: the compositor takes the keys as they
    // come and does not work them out.
    xkb_state_update_key(m_state, code + 8, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    // Sent after every key, also when nothing has changed, so the compositor's view can't drift
    // from the local state.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED), xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE));
    if (pressed)
        m_held_keys.insert(code);
    else
        m_held_keys.erase(code);
    // A flush only sends the events on their way; execute calls settle when it needs them handled.
    wl_display_flush(m_display);
}

void Devices::move_to(long x, long y)
{
    // Keeps the pointer inside the layout: at a width of 3840, 5000 becomes 3839 and -5 becomes 0.
    // Without this, a negative value would turn into a huge one in the cast below.
    x = std::clamp(x, 0L, m_layout.width - 1);
    y = std::clamp(y, 0L, m_layout.height - 1);
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, now_ms(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
        static_cast<std::uint32_t>(m_layout.width), static_cast<std::uint32_t>(m_layout.height));
    // Marks the end of a group of pointer events, which the compositor may hold back until then.
    zwlr_virtual_pointer_v1_frame(m_pointer);
    wl_display_flush(m_display);
}

void Devices::button(unsigned number, bool pressed)
{
    // Buttons are numbered as in X: 1 left, 2 middle, 3 right. Others, the wheel's 4 and 5 among
    // them, are refused before anything is sent.
    unsigned code = number == 1 ? BTN_LEFT : number == 2 ? BTN_MIDDLE : number == 3 ? BTN_RIGHT : 0;
    if (code == 0)
        throw Failure("unknown button " + std::to_string(number));
    zwlr_virtual_pointer_v1_button(m_pointer, now_ms(), code,
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    if (pressed)
        m_held_buttons.insert(number);
    else
        m_held_buttons.erase(number);
    wl_display_flush(m_display);
}

// The words that end an argument list. A new command in execute must be added here too, or a key
// command before it in the chain would take its name for a key.
bool is_command(std::string const& word)
{
    static std::set<std::string> const commands { "key", "keydown", "keyup", "type", "mousemove", "mousedown", "mouseup",
        "click", "sleep", "search", "getwindowgeometry", "getactivewindow", "windowsize", "windowmove", "windowactivate",
        "windowfocus" };
    return commands.contains(word);
}

// Reads the words from left to right with one shared position, which the small helpers below move
// on. Commands take effect as they are reached: when a later one fails, earlier keys and moves
// stay done, but the text printed so far is lost and only the failure is returned.
std::string Devices::execute(std::vector<std::string> const& args)
{
    std::ostringstream out;
    std::size_t i = 0;
    // Hands out a reference into args, which stays valid because the list is not changed during
    // the run.
    auto next = [&](char const* what) -> std::string const& {
        if (i >= args.size())
            throw Failure(std::string("missing ") + what);
        return args[i++];
    };
    // The arguments of a command that takes a list: up to the next command's name.
    auto rest = [&] {
        std::vector<std::string> list;
        while (i < args.size() && !is_command(args[i]))
            list.push_back(args[i++]);
        return list;
    };
    // Takes the options that stand directly behind a command and stops at the first word without
    // two dashes, so a coordinate such as -5 is left alone. A value is taken whatever it looks
    // like, and of a repeated option the last value counts.
    auto options = [&](std::set<std::string> const& with_value, std::set<std::string> const& flags) {
        std::map<std::string, std::string> found;
        while (i < args.size() && args[i].starts_with("--")) {
            auto const& name = args[i];
            if (with_value.contains(name)) {
                ++i;
                found[name] = next("option value");
            } else if (flags.contains(name)) {
                ++i;
                found[name] = "";
            } else {
                throw Failure("unknown option " + name);
            }
        }
        return found;
    };
    // Sleeps on the server's only thread, so other clients wait until the whole chain is done.
    auto pause = [&](long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    while (i < args.size()) {
        auto const command = next("command");
        if (command == "key" || command == "keydown" || command == "keyup") {
            // --clearmodifiers and --sync are accepted so that xdotool's command lines work here
            // too, but they change nothing.
            auto opts = options({ "--delay" }, { "--clearmodifiers", "--sync" });
            long delay = opts.contains("--delay") ? number(opts["--delay"]) : 12;
            for (auto const& chord : rest()) {
                auto codes = chord_codes(chord);
                // The three commands share one path: keydown only presses, keyup only releases,
                // key does both. What keydown leaves down stays so for later requests until a
                // keyup.
                if (command != "keyup")
                    for (auto code : codes)
                        send_key(code, true);
                if (command == "key")
                    pause(10);
                // Releases in reverse order: ctrl+t goes ctrl down, t down, t up, ctrl up, so the
                // modifier covers the whole of the other key.
                if (command != "keydown")
                    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
                        send_key(*it, false);
                // Each chord is handled by the compositor before the next begins.
                settle();
                pause(delay);
            }
        } else if (command == "type") {
            auto opts = options({ "--delay" }, { "--clearmodifiers" });
            long delay = opts.contains("--delay") ? number(opts["--delay"]) : 12;
            // The text is a single argument and is typed one byte at a time. A character without a
            // key stops the command, with the ones before it already typed.
            for (char c : next("text")) {
                auto key = key_for_char(c);
                if (!key)
                    throw Failure(std::string("cannot type ") + c);
                // Shift is held for this one character only: "A" is Shift down, a down, a up,
                // Shift up.
                if (key->second)
                    send_key(KEY_LEFTSHIFT, true);
                send_key(key->first, true);
                send_key(key->first, false);
                if (key->second)
                    send_key(KEY_LEFTSHIFT, false);
                settle();
                pause(delay);
            }
        } else if (command == "mousemove") {
            auto opts = options({ "--window" }, { "--sync" });
            long x = number(next("x"));
            long y = number(next("y"));
            // With a window given, the position counts from the top left of its content: 10,20 in
            // a window at 102,74 becomes 112,94 on the screen.
            if (opts.contains("--window")) {
                auto tree = sway_tree();
                std::vector<Json const*> views;
                collect_views(tree, views);
                auto box = view_box(*find_view(views, number(opts["--window"])));
                x += box.x;
                y += box.y;
            }
            move_to(x, y);
            settle();
        } else if (command == "mousedown" || command == "mouseup" || command == "click") {
            // A negative number turns into a very large one here, which button() then refuses.
            auto button_number = static_cast<unsigned>(number(next("button")));
            if (command != "mouseup")
                button(button_number, true);
            // Keeps press and release apart, so a click does not fall into a single instant.
            if (command == "click")
                pause(20);
            if (command != "mousedown")
                button(button_number, false);
            settle();
        } else if (command == "sleep") {
            // Fractions count: "0.5" sleeps for 500 milliseconds.
            pause(static_cast<long>(std::stod(next("seconds")) * 1000));
        } else if (command == "search") {
            // A view has to meet all the conditions given; with none given, every view is listed,
            // one id a line.
            auto opts = options({ "--name", "--pid", "--class" }, { "--onlyvisible" });
            auto tree = sway_tree();
            std::vector<Json const*> views;
            collect_views(tree, views);
            bool found = false;
            for (auto const* view : views) {
                if (opts.contains("--onlyvisible") && !view->value("visible", false))
                    continue;
                if (opts.contains("--name")) {
                    // The title can be null in the tree, and then counts as empty. The pattern may
                    // match anywhere in it, unless it is anchored.
                    auto name = (*view)["name"].is_string() ? (*view)["name"].get<std::string>() : std::string();
                    if (!std::regex_search(name, std::regex(opts["--name"], std::regex::extended)))
                        continue;
                }
                if (opts.contains("--pid") && view->value("pid", -1L) != number(opts["--pid"]))
                    continue;
                // A Wayland window's class is its app id.
                if (opts.contains("--class")) {
                    auto app_id = (*view)["app_id"].is_string() ? (*view)["app_id"].get<std::string>() : std::string();
                    if (!std::regex_search(app_id, std::regex(opts["--class"], std::regex::extended)))
                        continue;
                }
                out << view->value("id", 0L) << '\n';
                found = true;
            }
            // Finding nothing is a failure without a message: the client prints nothing and exits
            // with 1, which lets a script repeat the search until it succeeds.
            if (!found)
                throw Failure("");
        } else if (command == "getactivewindow") {
            auto tree = sway_tree();
            std::vector<Json const*> views;
            collect_views(tree, views);
            bool found = false;
            for (auto const* view : views)
                if (view->value("focused", false)) {
                    out << view->value("id", 0L) << '\n';
                    found = true;
                }
            // The focus may also be on something that is no window, such as an empty workspace.
            if (!found)
                throw Failure("no window has the focus");
        } else if (command == "getwindowgeometry") {
            auto opts = options({}, { "--shell" });
            long id = number(next("window"));
            auto tree = sway_tree();
            std::vector<Json const*> views;
            collect_views(tree, views);
            auto box = view_box(*find_view(views, id));
            // The --shell form is a set of assignments that a script can evaluate to get the
            // numbers as variables.
            if (opts.contains("--shell"))
                out << "WINDOW=" << id << "\nX=" << box.x << "\nY=" << box.y << "\nWIDTH=" << box.width << "\nHEIGHT="
                    << box.height << "\nSCREEN=0\n";
            else
                out << "Window " << id << "\n  Position: " << box.x << ',' << box.y << "\n  Geometry: " << box.width
                    << 'x' << box.height << '\n';
        } else if (command == "windowsize") {
            long id = number(next("window"));
            long width = number(next("width"));
            long height = number(next("height"));
            // The con_id criterion aims the command at this one container, whichever has the
            // focus. The ids are those that search prints.
            sway_command("[con_id=" + std::to_string(id) + "] resize set width " + std::to_string(width) + " px height "
                + std::to_string(height) + " px");
        } else if (command == "windowmove") {
            long id = number(next("window"));
            long x = number(next("x"));
            long y = number(next("y"));
            sway_command("[con_id=" + std::to_string(id) + "] move absolute position " + std::to_string(x) + " px "
                + std::to_string(y) + " px");
        } else if (command == "windowactivate" || command == "windowfocus") {
            auto opts = options({}, { "--sync" });
            long id = number(next("window"));
            sway_command("[con_id=" + std::to_string(id) + "] focus");
            // The compositor has already answered the focus command on swaymsg's connection; this
            // brings the server's own connection up to the same point before the next key is sent.
            settle();
        } else {
            throw Failure("unknown command " + command);
        }
    }
    // The output of all commands in the chain, in their order.
    return out.str();
}

void Devices::run_socket(char const* path)
{
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Checked before the copy below, and the comparison leaves room for the terminating zero.
    if (std::strlen(path) >= sizeof address.sun_path)
        throw Failure("socket path too long");
    std::strcpy(address.sun_path, path);
    // A socket file left from an earlier run would make bind fail, even with nobody listening on
    // it.
    unlink(path);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 8) != 0)
        throw Failure("cannot listen on " + std::string(path) + ": " + std::strerror(errno));
    // Printed only once the socket listens, so whoever starts the server can wait for this line
    // before the first command. The flush is needed because output to a pipe is buffered.
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    for (;;) {
        // Watches the compositor as well as the clients, so the server ends when the session does
        // and does not wait for a next command.
        pollfd fds[2] { { wl_display_get_fd(m_display), POLLIN, 0 }, { server, POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw Failure("poll: " + std::string(std::strerror(errno)));
        }
        if (fds[0].revents & (POLLERR | POLLHUP))
            throw Failure("the Wayland display is gone");
        // Reads what the compositor sent, so that events do not pile up on the connection between
        // commands.
        if ((fds[0].revents & POLLIN) && wl_display_dispatch(m_display) < 0)
            throw Failure("the Wayland display is gone");
        if (!(fds[1].revents & POLLIN))
            continue;
        // Clients are served one at a time, the others waiting in the listen queue, so two chains
        // of commands never mix. Close-on-exec keeps the swaymsg processes from holding the
        // client's connection open.
        int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string request;
        char buffer[4096];
        ssize_t n;
        // Reads until the client closes its sending side; the request carries no length of its
        // own.
        while ((n = read(client, buffer, sizeof buffer)) > 0)
            request.append(buffer, static_cast<std::size_t>(n));
        std::vector<std::string> args;
        std::size_t start = 0;
        // Each argument ends with a zero byte: "key", zero, "ctrl+t", zero gives two words. An
        // empty argument survives as an empty word, and a last one without its zero is taken up to
        // the end.
        while (start < request.size()) {
            auto end = request.find('\0', start);
            if (end == std::string::npos)
                end = request.size();
            args.push_back(request.substr(start, end - start));
            start = end + 1;
        }
        std::string reply;
        try {
            // The first character of the answer is the status, 0 or 1, and the rest is the output
            // or the message. A failing command is answered like any other and does not end the
            // server.
            reply = "0" + execute(args);
        } catch (std::exception const& error) {
            reply = std::string("1") + error.what();
        }
        (void)!write(client, reply.data(), reply.size());
        // The close tells the client that the answer is complete.
        close(client);
    }
}

// Exits with 0 when the commands succeeded, 1 when one of them failed, and 2 when no proper
// exchange with the server took place.
int send_request(int argc, char** argv)
{
    char const* path = std::getenv("VELK_WL_INPUT");
    if (!path) {
        std::fprintf(stderr, "velk_wl_input: VELK_WL_INPUT names no server socket\n");
        return 2;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "velk_wl_input: cannot reach %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    std::string request;
    for (int i = 1; i < argc; ++i) {
        request += argv[i];
        // The zero byte keeps arguments apart even when they are empty or contain blanks, as the
        // text for type may.
        request += '\0';
    }
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return 2;
    // Tells the server that the request is complete, while the answer can still come back. Without
    // it both sides would wait for each other forever.
    shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    // A proper answer has at least its status character, so nothing at all means the server went
    // away.
    if (reply.empty()) {
        std::fprintf(stderr, "velk_wl_input: the server gave no answer\n");
        return 2;
    }
    if (reply[0] == '0') {
        std::fwrite(reply.data() + 1, 1, reply.size() - 1, stdout);
        return 0;
    }
    // A failure without a message, as from a search that finds nothing, leaves only the exit
    // status.
    if (reply.size() > 1)
        std::fprintf(stderr, "velk_wl_input: %s\n", reply.c_str() + 1);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        try {
            Devices devices;
            devices.connect();
            // Returns only by throwing, so serving always ends in the handler below with exit
            // status 1 and never goes on to the client part.
            devices.run_socket(argv[2]);
        } catch (std::exception const& error) {
            std::fprintf(stderr, "velk_wl_input: %s\n", error.what());
            return 1;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: velk_wl_input --serve SOCKET | velk_wl_input COMMAND...\n");
        return 2;
    }
    return send_request(argc, argv);
}
