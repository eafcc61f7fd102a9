// The freedesktop system services: known folders, scheme registration, autostart, the
// single-instance hand-over and child processes. Each test points the XDG variables at a
// temporary folder of its own.

#include "support/scoped_env.hpp"
#include "support/test_app.hpp"

#include "runtime/engine_environment.hpp"
#include "runtime/headless.hpp"
#include "runtime/plugins/single_instance_plugin.hpp"
#include "runtime/system.hpp"
#include "system/desktop_entry.hpp"
#include "system/desktop_notification.hpp"
#include "system/process.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <sys/file.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using runtime::InstanceRole;
using runtime::KnownFolder;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// The expected paths and entry texts below spell this value out again, so a change here has to be
// made there too.
constexpr char identifier[] = "nl.velk.test";

// A file that cannot be opened gives an empty string, so a missing file shows as a failed
// comparison in the test that reads it.
std::string read_file(fs::path const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(fs::path const& path, std::string const& text)
{
    // Lets a test name a file in folders that do not exist yet. The stream below is a temporary,
    // closed at the end of its statement, so the text is written out before the caller goes on.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

fs::path own_executable()
{
    // The kernel's link gives the absolute path of the running binary, whatever argv[0] holds.
    return fs::read_symlink("/proc/self/exe");
}

// The test program's path as an Exec key holds it: unquoted, which the checks below
// expect of a path without blanks or shell characters.
std::string own_exec_word()
{
    auto path = own_executable().string();
    // A failed expectation does not stop the calling test; it names the build folder as the cause
    // of the mismatches that follow.
    EXPECT_EQ(path.find_first_of(runtime::system::reserved_exec_characters), std::string::npos)
        << "the entry tests need a build folder whose path needs no quotes: " << path;
    return path;
}

// A home folder and XDG folders below one temporary folder.
struct XdgHome {
    TempDir dir;
    // Declared after dir, so it is destroyed while dir still exists.
    ScopedEnv env;
    XdgHome()
    {
        // HOME is redirected as well, so a lookup that falls back to the home folder also stays
        // below the temporary folder.
        env.set("HOME", (dir.path() / "home").string());
        env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
        env.set("XDG_DATA_HOME", (dir.path() / "data").string());
        env.set("XDG_STATE_HOME", (dir.path() / "state").string());
        env.set("XDG_CACHE_HOME", (dir.path() / "cache").string());
        env.set("XDG_RUNTIME_DIR", (dir.path() / "run").string());
        // The runtime folder is made in advance and given mode 0700, as the XDG specification
        // demands of XDG_RUNTIME_DIR. The other folders are left to whoever first writes there.
        fs::create_directories(dir.path() / "run");
        ::chmod((dir.path() / "run").c_str(), 0700);
    }
    // The argument has to be relative: joining an absolute path would replace the temporary folder
    // instead of extending it.
    [[nodiscard]] fs::path path(std::string const& below) const { return dir.path() / below; }
};

} // namespace

TEST(LinuxSystemFolders, FollowTheXdgVariablesAndIgnoreRelativeValues)
{
    struct Case {
        char const* name;
        KnownFolder folder;
        char const* variable;
        std::optional<std::string> value; // absolute values are below the test folder
        std::string expected;             // "~" is the home folder, "@" the test folder
    };
    Case const cases[] = {
        { "config set", KnownFolder::AppConfig, "XDG_CONFIG_HOME", "@/cfg", "@/cfg/nl.velk.test" },
        { "config unset", KnownFolder::AppConfig, "XDG_CONFIG_HOME", std::nullopt, "~/.config/nl.velk.test" },
        { "config relative", KnownFolder::AppConfig, "XDG_CONFIG_HOME", "cfg", "~/.config/nl.velk.test" },
        { "log set", KnownFolder::AppLog, "XDG_STATE_HOME", "@/st", "@/st/nl.velk.test/logs" },
        { "log unset", KnownFolder::AppLog, "XDG_STATE_HOME", std::nullopt, "~/.local/state/nl.velk.test/logs" },
        { "data set", KnownFolder::AppData, "XDG_DATA_HOME", "@/dt", "@/dt/nl.velk.test" },
        { "data relative", KnownFolder::AppData, "XDG_DATA_HOME", "./dt", "~/.local/share/nl.velk.test" },
        { "cache set", KnownFolder::AppCache, "XDG_CACHE_HOME", "@/ch", "@/ch/nl.velk.test" },
        { "cache unset", KnownFolder::AppCache, "XDG_CACHE_HOME", std::nullopt, "~/.cache/nl.velk.test" },
        { "applications set", KnownFolder::Applications, "XDG_DATA_HOME", "@/dt", "@/dt/applications" },
        { "applications unset", KnownFolder::Applications, "XDG_DATA_HOME", std::nullopt, "~/.local/share/applications" },
        { "autostart set", KnownFolder::Autostart, "XDG_CONFIG_HOME", "@/cfg", "@/cfg/autostart" },
        { "autostart relative", KnownFolder::Autostart, "XDG_CONFIG_HOME", "cfg", "~/.config/autostart" },
        { "temp set", KnownFolder::Temp, "TMPDIR", "@/tmp", "@/tmp" },
        { "temp unset", KnownFolder::Temp, "TMPDIR", std::nullopt, "/tmp" },
        { "temp relative", KnownFolder::Temp, "TMPDIR", "tmp", "/tmp" },
    };
    TempDir dir;
    // Turns the marks of the table into real paths. For "@/cfg", substr(2) drops the mark and the
    // slash and leaves "cfg"; with the slash kept, the join would discard the folder in front.
    // Text without a mark, such as "/tmp", comes back as it is.
    auto expand = [&](std::string text) {
        if (text.starts_with('@'))
            return (dir.path() / text.substr(2)).string();
        if (text.starts_with('~'))
            return (dir.path() / "home" / text.substr(2)).string();
        return text;
    };
    // One system serves all rows while the variables change, so known_folder has to read the
    // environment at the call and not when the system is made.
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env;
        env.set("HOME", (dir.path() / "home").string());
        // Three kinds of value: none unsets the variable, "@/cfg" becomes an absolute path, and
        // "cfg" or "./dt" is passed on untouched so that a relative value really reaches the
        // lookup. The inner std::optional gives both branches of the condition one type.
        env.set(c.variable, c.value ? std::optional(c.value->starts_with('@') ? expand(*c.value) : *c.value) : std::nullopt);
        auto folder = system->known_folder(c.folder);
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(folder->string(), expand(c.expected));
    }
}

TEST(LinuxSystemFolders, DownloadsComeFromUserDirs)
{
    struct Case {
        char const* name;
        std::optional<std::string> user_dirs; // none: no file
        std::string expected;                 // below the home folder, or absolute
    };
    // The values are quoted as in a shell: in the third row a backslash and a quote in the file
    // stand for a plain quote in the folder's name. A relative value and a commented-out line
    // count as no setting and lead to Downloads below the home folder.
    Case const cases[] = {
        { "home form", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Binnengehaald\"\n", "Binnengehaald" },
        { "absolute", "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"/srv/downloads\"\n", "/srv/downloads" },
        { "escaped quotes", "XDG_DOWNLOAD_DIR=\"$HOME/Mijn \\\"bestanden\\\"\"\n", "Mijn \"bestanden\"" },
        { "relative is ignored", "XDG_DOWNLOAD_DIR=\"Downloads2\"\n", "Downloads" },
        { "commented out", "#XDG_DOWNLOAD_DIR=\"$HOME/Elders\"\n", "Downloads" },
        { "no file", std::nullopt, "Downloads" },
    };
    XdgHome home;
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the previous row's file, without which the last row would still find one.
        // Removing a file that does not exist is no error.
        fs::remove(home.path("config/user-dirs.dirs"));
        if (c.user_dirs)
            write_file(home.path("config/user-dirs.dirs"), *c.user_dirs);
        auto folder = system->known_folder(KnownFolder::Downloads);
        ASSERT_TRUE(folder) << folder.error();
        auto expected = c.expected.starts_with('/') ? fs::path(c.expected) : home.path("home") / c.expected;
        EXPECT_EQ(*folder, expected);
    }
}

TEST(LinuxSystemFolders, ResourcesLieBesideTheExecutable)
{
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    auto folder = system->known_folder(KnownFolder::Resource);
    ASSERT_TRUE(folder) << folder.error();
    // Compares the path alone; the test neither creates a resources folder nor looks for one.
    EXPECT_EQ(*folder, own_executable().parent_path() / "resources");
    auto executable = system->executable_path();
    ASSERT_TRUE(executable);
    EXPECT_EQ(*executable, own_executable());
    auto argv = system->arguments();
    ASSERT_FALSE(argv.empty());
}

TEST(LinuxSystemScheme, WritesAHiddenHandlerEntryAndTheDefaultInMimeapps)
{
    struct Case {
        char const* name;
        std::optional<std::string> before; // mimeapps.list; none: no file
        std::string after;
    };
    // This is a plain char pointer, so the concatenations below have to start from a std::string.
    auto const entry = "x-scheme-handler/velk-test=nl.velk.test-handler.desktop;\n";
    // Each row holds the whole file before and after, so comments, blank lines, other entries and
    // their order have to survive byte for byte. A new section is set off by a blank line, an
    // existing key is replaced where it stands, and a new key goes before the blank line that ends
    // its section.
    Case const cases[] = {
        { "no file", std::nullopt, std::string("[Default Applications]\n") + entry },
        { "no default section", "[Added Associations]\ntext/html=firefox.desktop;\n",
            std::string("[Added Associations]\ntext/html=firefox.desktop;\n\n[Default Applications]\n") + entry },
        { "entry replaced, others kept",
            "# mine\n[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/velk-test=old.desktop;\n"
            "x-scheme-handler/mailto=mail.desktop;\n",
            std::string("# mine\n[Default Applications]\ntext/html=firefox.desktop;\n") + entry
                + "x-scheme-handler/mailto=mail.desktop;\n" },
        { "added at the end of its section",
            "[Default Applications]\ntext/html=firefox.desktop;\n\n[Removed Associations]\nimage/png=gimp.desktop;\n",
            std::string("[Default Applications]\ntext/html=firefox.desktop;\n") + entry
                + "\n[Removed Associations]\nimage/png=gimp.desktop;\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        XdgHome home;
        if (c.before)
            write_file(home.path("config/mimeapps.list"), *c.before);
        auto system = runtime::make_linux_system(identifier, "Velk Test");

        auto registered = system->register_url_scheme("velk-test");
        ASSERT_TRUE(registered) << registered.error();

        EXPECT_EQ(read_file(home.path("config/mimeapps.list")), c.after);
        // The entry passes the address through %u and stays out of the menus through NoDisplay.
        // The whole text is compared, so a change in the order of the keys fails here as well.
        EXPECT_EQ(read_file(home.path("data/applications/nl.velk.test-handler.desktop")),
            "[Desktop Entry]\nType=Application\nName=Velk Test\nExec=" + own_exec_word()
                + " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/velk-test;\nStartupWMClass=nl.velk.test\n");
    }
}

TEST(LinuxSystemScheme, ASecondSchemeJoinsTheFirst)
{
    XdgHome home;
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    ASSERT_TRUE(system->register_url_scheme("velk-test"));
    ASSERT_TRUE(system->register_url_scheme("velk-other"));
    // Registering the first scheme again must neither repeat nor move it: both files keep two
    // items, in the order of their first registration.
    ASSERT_TRUE(system->register_url_scheme("velk-test"));

    auto entry = read_file(home.path("data/applications/nl.velk.test-handler.desktop"));
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/velk-test;x-scheme-handler/velk-other;\n"), std::string::npos) << entry;
    EXPECT_EQ(read_file(home.path("config/mimeapps.list")),
        "[Default Applications]\n"
        "x-scheme-handler/velk-test=nl.velk.test-handler.desktop;\n"
        "x-scheme-handler/velk-other=nl.velk.test-handler.desktop;\n");
}

TEST(LinuxSystemScheme, RefusesWhatIsNoScheme)
{
    XdgHome home;
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    // An empty name, a leading digit, a blank, a line break and a slash. Written out unchecked,
    // the one with the line break would put a section header of its own into mimeapps.list.
    for (std::string scheme : { "", "1abc", "a b", "velk\n[Default Applications]", "x/y" }) {
        SCOPED_TRACE(scheme);
        auto registered = system->register_url_scheme(scheme);
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error(), "Invalid URL scheme: " + scheme);
    }
    // The refusal has to come before anything is written, as the folder starts out without this
    // file.
    EXPECT_FALSE(fs::exists(home.path("config/mimeapps.list")));
}

TEST(LinuxSystemAutostart, EntryComesAndGoes)
{
    XdgHome home;
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    auto const entry = home.path("config/autostart/nl.velk.test.desktop");

    // No entry file exists yet, and that reads as switched off.
    EXPECT_EQ(system->is_autostart_enabled(), false);
    ASSERT_TRUE(system->enable_autostart({}));
    EXPECT_EQ(system->is_autostart_enabled(), true);
    EXPECT_EQ(read_file(entry),
        "[Desktop Entry]\nType=Application\nName=Velk Test\nExec=" + own_exec_word()
            + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\nStartupWMClass=nl.velk.test\n");

    ASSERT_TRUE(system->disable_autostart());
    EXPECT_EQ(system->is_autostart_enabled(), false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(system->disable_autostart()); // already off

    // An entry the user switched off in the desktop's settings.
    write_file(entry, "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
    // The file is there, yet Hidden=true makes it count as absent, so looking for the file is not
    // enough to answer the question.
    EXPECT_EQ(system->is_autostart_enabled(), false);
}

TEST(LinuxSystemAutostart, ArgumentsAreQuotedForTheExecKey)
{
    XdgHome home;
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    ASSERT_TRUE(system->enable_autostart({ "--hidden", "two words", "a$b\"c\\d`e", "100%" }));
    auto entry = read_file(home.path("config/autostart/nl.velk.test.desktop"));
    // The third argument shows both layers of escaping. Quoting puts a backslash before the dollar
    // sign, the quote, the backslash and the backtick, and the entry's string escaping then
    // doubles each backslash, so the single backslash of the argument ends as four. The percent
    // sign is doubled because a single one starts a field code, and that needs no quotes.
    auto expected = "\nExec=" + own_exec_word() + R"( --hidden "two words" "a\\$b\\"c\\\\d\\`e" 100%%)" + "\n";
    EXPECT_NE(entry.find(expected), std::string::npos) << entry;

    // An Exec key is one line and cannot hold this argument, so the call fails as a whole.
    EXPECT_FALSE(system->enable_autostart({ "line\nbreak" }));
}

// A 32 by 32 icon whose every pixel differs from its neighbours.
runtime::Icon test_icon()
{
    auto pixels = std::vector<std::uint8_t>(32 * 32 * 4);
    // Bytes rise by 7, and i / 128 adds the row number, a row being 32 * 4 = 128 bytes. Modulo 256
    // a pixel differs from the one to its right by 28 and from the one below by 129. Without the
    // row number the pattern would repeat every two rows. Alpha varies too, so colours multiplied
    // by it would show.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 128);
    return runtime::Icon { .width = 32, .height = 32, .rgba = std::make_shared<std::vector<std::uint8_t> const>(pixels) };
}

// The RGBA pixels of a PNG file, as a desktop reads them back.
std::optional<std::vector<std::uint8_t>> png_pixels(fs::path const& path, std::uint32_t& width, std::uint32_t& height)
{
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return std::nullopt;
    // Set after the header is read, this asks libpng to convert whatever the file holds to 8-bit
    // RGBA. PNG_IMAGE_SIZE depends on it, so it has to come before the buffer is sized.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows without gaps, which lets the result be compared directly with
    // the icon's own buffer.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return std::nullopt;
    width = image.width;
    height = image.height;
    return pixels;
}

TEST(LinuxSystemIcon, EntriesNameTheIconTheyFindInTheIconTheme)
{
    XdgHome home;
    auto const icon = test_icon();
    auto system = runtime::make_linux_system(identifier, "Velk Test", icon);
    ASSERT_TRUE(system->register_url_scheme("velk-test"));
    ASSERT_TRUE(system->enable_autostart({ "--hidden" }));

    // The Icon key holds the identifier and no path; a desktop resolves such a name through the
    // icon theme, which is why the PNG has to carry the same name.
    EXPECT_EQ(read_file(home.path("data/applications/nl.velk.test-handler.desktop")),
        "[Desktop Entry]\nType=Application\nName=Velk Test\nIcon=nl.velk.test\nExec=" + own_exec_word()
            + " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/velk-test;\nStartupWMClass=nl.velk.test\n");
    EXPECT_EQ(read_file(home.path("config/autostart/nl.velk.test.desktop")),
        "[Desktop Entry]\nType=Application\nName=Velk Test\nIcon=nl.velk.test\nExec=" + own_exec_word()
            + " --hidden\nTerminal=false\nX-GNOME-Autostart-enabled=true\nStartupWMClass=nl.velk.test\n");

    // Where the icon theme looks for an application's icon of that size and name.
    auto const installed = home.path("data/icons/hicolor/32x32/apps/nl.velk.test.png");
    std::uint32_t width = 0, height = 0;
    auto pixels = png_pixels(installed, width, height);
    ASSERT_TRUE(pixels) << installed;
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 32u);
    // Compares decoded pixels and not file bytes, so the test does not depend on how the PNG is
    // compressed.
    EXPECT_EQ(*pixels, *icon.rgba);

    // Each start registers again; the same icon stays the file it was.
    struct stat before {};
    ASSERT_EQ(::stat(installed.c_str(), &before), 0);
    ASSERT_TRUE(system->register_url_scheme("velk-test"));
    struct stat after {};
    ASSERT_EQ(::stat(installed.c_str(), &after), 0);
    // A new file renamed over the old one would bring another inode number, so an equal number
    // shows that the file was not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(LinuxSystemIcon, AnIconThatCannotBeInstalledLeavesTheEntryWithoutOne)
{
    XdgHome home;
    // With a regular file in the place of the folder, nothing can be created below it, not even by
    // root, so the failure does not depend on permissions.
    write_file(home.path("data/icons"), "a file where the icon theme's folder should be");
    auto system = runtime::make_linux_system(identifier, "Velk Test", test_icon());
    // The missing icon must not stop the entry itself from being written; the call still succeeds.
    ASSERT_TRUE(system->enable_autostart({}));
    auto entry = read_file(home.path("config/autostart/nl.velk.test.desktop"));
    EXPECT_EQ(entry.find("Icon="), std::string::npos) << entry;
}

TEST(LinuxSystemDesktopEntry, ExecArgumentsAreQuotedOnlyWhereNeeded)
{
    struct Case {
        char const* argument;
        char const* written;
    };
    // Written as the entry's text holds them: the string value's own escaping doubles
    // every backslash of the quoted form.
    Case const cases[] = {
        { "/opt/velk/velk-qv", "/opt/velk/velk-qv" },
        { "/home/ann/.local/velk-qv_0.6.0/bin/velk-qv", "/home/ann/.local/velk-qv_0.6.0/bin/velk-qv" },
        { "--flag=value,+x@y:z", "--flag=value,+x@y:z" },
        { "/home/ann/Mijn programma's/velk-qv", R"("/home/ann/Mijn programma's/velk-qv")" },
        { "/opt/with space/velk-qv", R"("/opt/with space/velk-qv")" },
        { "", R"("")" },
        { "100%", "100%%" },
        { "50% off", R"("50%% off")" },
        { "a$b", R"("a\\$b")" },
        { "say \"hi\"", R"("say \\"hi\\"")" },
        { "back\\slash", R"("back\\\\slash")" },
        { "tick`s", R"("tick\\`s")" },
        { "~/velk-qv", R"("~/velk-qv")" },
        { "a|b", R"("a|b")" }, { "a&b", R"("a&b")" }, { "a;b", R"("a;b")" }, { "a*b", R"("a*b")" },
        { "a?b", R"("a?b")" }, { "a#b", R"("a#b")" }, { "a(b)", "\"a(b)\"" }, { "a<b>c", R"("a<b>c")" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.argument);
        auto written = runtime::system::quote_exec_argument(c.argument);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, c.written);
    }
    // The explicit length 5 keeps the NUL inside the string. Built from the literal alone, it
    // would end after "nul" and hold no control character.
    for (std::string bad : { std::string("line\nbreak"), std::string("tab\there"), std::string("nul\0x", 5), std::string("del\x7f") }) {
        auto written = runtime::system::quote_exec_argument(bad);
        EXPECT_FALSE(written) << bad;
    }
    // The field code is passed apart from the arguments because it has to stay as it is; as an
    // argument its percent sign would be doubled to %%u.
    auto line = runtime::system::exec_line({ "/opt/velk/velk-qv", "two words" }, "%u");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, R"(/opt/velk/velk-qv "two words" %u)");
}

namespace {

// Records the hand-overs a running instance receives. The handler runs on another thread, since
// the test's own thread is busy inside the later start's claim, so writing and reading both take
// the mutex. The handler keeps a pointer to this object, which therefore has to outlive the system
// it is given to.
struct Received {
    std::mutex mutex;
    std::vector<std::pair<std::vector<std::string>, std::string>> calls;

    runtime::SecondInstanceHandler handler()
    {
        return [this](std::vector<std::string> argv, std::string cwd) {
            std::lock_guard lock(mutex);
            calls.emplace_back(std::move(argv), std::move(cwd));
        };
    }
    auto snapshot()
    {
        std::lock_guard lock(mutex);
        // The copy is made before the guard releases the mutex, so the caller can read it without
        // a lock.
        return calls;
    }
};

// A peer of the single-instance socket that speaks as the test wants, or not at all.
class RawPeer {
public:
    explicit RawPeer(fs::path const& socket)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        auto path = socket.string();
        // The path has to be shorter than sun_path, which is 108 bytes on Linux. The zeroed
        // structure supplies the ending NUL.
        std::copy(path.begin(), path.end(), address.sun_path);
        // Connecting succeeds as soon as the socket listens and has room in its queue, so this
        // does not say that the server has accepted the connection.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawPeer() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    RawPeer(RawPeer const&) = delete;
    RawPeer& operator=(RawPeer const&) = delete;

    [[nodiscard]] bool connected() const { return m_connected; }
    // The server may close the connection first. MSG_NOSIGNAL then makes the call fail and return
    // false, where SIGPIPE would end the whole test program.
    bool send(std::string const& bytes) { return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }

    // What the server answered before it closed the connection, waiting at most `limit`;
    // none when it kept the connection open that long.
    std::optional<std::string> answer_until_closed(std::chrono::milliseconds limit)
    {
        // The part below a second has to be scaled to microseconds: 1500 ms becomes 1 s and 500000
        // microseconds.
        timeval timeout { static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000) };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string answer;
        char buffer[64];
        for (;;) {
            auto count = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero bytes mean that the other side closed in order; whatever came before that is
            // the answer.
            if (count == 0)
                return answer;
            // On Linux a Unix socket closed with unread data resets its peer, which is what
            // happens when the server drops a frame it has not read to the end. That counts as
            // closed; other errors, the timeout among them, give none.
            if (count < 0)
                return errno == ECONNRESET ? std::optional(answer) : std::nullopt;
            answer.append(buffer, static_cast<std::size_t>(count));
        }
    }

private:
    int m_fd;
    bool m_connected { false };
};

// Builds what a start sends: the length in four bytes, high byte first, and then the body. A body
// of 300 bytes is announced as 00 00 01 2c. With `declared` a test can announce a length the body
// does not have: frame("", 200) is a header that promises 200 bytes and brings none.
std::string frame(std::string const& body, std::optional<std::uint32_t> declared = std::nullopt)
{
    auto size = declared.value_or(static_cast<std::uint32_t>(body.size()));
    std::string bytes { char(size >> 24), char(size >> 16), char(size >> 8), char(size) };
    return bytes + body;
}

// Holds the slot the way a running instance does, but answers no one: the socket, when
// there is one, listens and is never served.
class SilentHolder {
public:
    SilentHolder(fs::path const& folder, bool listening)
    {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        // The lock, and not the existence of the file, marks the slot as taken. flock belongs to
        // the open file description, so a claim that opens the file again meets the lock even
        // within this same process.
        m_lock = ::open((folder / "instance.slot").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(m_lock, LOCK_EX);
        // Without a socket file a later start cannot connect at all, which is a different failure
        // from waiting for an answer.
        if (!listening)
            return;
        // Once it listens, the kernel queues connections nobody accepts. A start can then connect
        // and send its frame, and is left waiting for the answer.
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        auto path = (folder / "instance.sock").string();
        std::copy(path.begin(), path.end(), address.sun_path);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 4);
    }
    ~SilentHolder()
    {
        // The socket stays at -1 when the holder does not listen. Closing the lock's descriptor
        // gives up the lock.
        if (m_socket >= 0)
            ::close(m_socket);
        ::close(m_lock);
    }
    SilentHolder(SilentHolder const&) = delete;
    SilentHolder& operator=(SilentHolder const&) = delete;

private:
    int m_lock { -1 };
    int m_socket { -1 };
};

using Clock = std::chrono::steady_clock;

// A first start that holds the slot, in XDG folders of its own.
struct RunningInstance {
    // The order of the members matters: the variables have to be set before the system claims the
    // slot, and received has to exist before its handler is taken. Destruction runs backwards, so
    // the system is released before the object its handler points to.
    XdgHome home;
    Received received;
    std::shared_ptr<runtime::SystemServices> system = runtime::make_linux_system(identifier, "Velk Test");
    // The claim is made during construction, where nothing can be asserted, so the tests check its
    // role first.
    runtime::InstanceClaim claim = system->claim_single_instance({ "/usr/bin/velk" }, "/", received.handler());
    fs::path socket = home.path("run/nl.velk.test/instance.sock");
};

} // namespace

TEST(LinuxSystemSingleInstance, ASecondClaimHandsItsArgumentsToTheFirst)
{
    XdgHome home;
    Received received;
    auto first = runtime::make_linux_system(identifier, "Velk Test");
    auto claim = first->claim_single_instance({ "/usr/bin/velk", "--first" }, "/home/a", received.handler());
    ASSERT_EQ(claim.role, InstanceRole::Primary) << claim.problem;

    struct stat folder {};
    // lstat looks at the entry itself, so a link put in the folder's place would not pass for the
    // folder it points to.
    ASSERT_EQ(::lstat(home.path("run/nl.velk.test").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    auto second = runtime::make_linux_system(identifier, "Velk Test");
    // Blanks, quotes, an ampersand and non-ASCII letters would show any splitting, quoting or
    // recoding on the way.
    std::vector<std::string> const argv { "/usr/bin/velk", "velk-test://callback?code=a b&state=\"x\"", "ünï" };
    claim = second->claim_single_instance(argv, "/work/dir", [](auto, auto) { ADD_FAILURE() << "not the primary"; });
    ASSERT_EQ(claim.role, InstanceRole::Secondary) << claim.problem;

    // The acknowledgement comes after the handler, so the call has been made.
    auto calls = received.snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, argv);
    EXPECT_EQ(calls[0].second, "/work/dir");

    // A system that already holds the slot does not hand over to itself. It gets a role of its own
    // and a reason.
    claim = first->claim_single_instance({}, "/", received.handler());
    EXPECT_EQ(claim.role, InstanceRole::Alone);
    EXPECT_EQ(claim.problem, "The single-instance slot is already claimed");
}

TEST(LinuxSystemSingleInstance, AStaleSocketIsTakenOver)
{
    XdgHome home;
    auto const folder = home.path("run/nl.velk.test");
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    {
        // The socket of an instance that ended without removing it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        auto path = (folder / "instance.sock").string();
        std::copy(path.begin(), path.end(), address.sun_path);
        // Binding creates the socket file, and closing the descriptor does not remove it. What
        // stays behind is a name nobody listens on, and no lock is held beside it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::exists(folder / "instance.sock"));

    Received received;
    auto first = runtime::make_linux_system(identifier, "Velk Test");
    auto claim = first->claim_single_instance({ "/usr/bin/velk" }, "/", received.handler());
    ASSERT_EQ(claim.role, InstanceRole::Primary) << claim.problem;

    auto second = runtime::make_linux_system(identifier, "Velk Test");
    // The empty handler will do here because this start is expected to hand over and not to
    // receive.
    claim = second->claim_single_instance({ "/usr/bin/velk", "again" }, "/tmp", {});
    ASSERT_EQ(claim.role, InstanceRole::Secondary) << claim.problem;
    ASSERT_EQ(received.snapshot().size(), 1u);

    // Once the primary has gone, its socket is removed and the next start is primary.
    first.reset();
    // Nothing waits between the reset and this check, so destroying the system has to remove the
    // socket before it returns.
    EXPECT_FALSE(fs::exists(folder / "instance.sock"));
    // The same system was secondary a moment ago: having handed over once does not keep it from
    // claiming the slot later.
    claim = second->claim_single_instance({ "/usr/bin/velk" }, "/", received.handler());
    EXPECT_EQ(claim.role, InstanceRole::Primary) << claim.problem;
}

TEST(LinuxSystemSingleInstance, StalledAndTricklingPeersDoNotHoldUpALaterStart)
{
    RunningInstance first;
    ASSERT_EQ(first.claim.role, InstanceRole::Primary) << first.claim.problem;
    auto const& socket = first.socket;
    auto& received = first.received;

    RawPeer stalled(socket);
    ASSERT_TRUE(stalled.connected());
    ASSERT_TRUE(stalled.send(std::string("\0\0", 2))); // half a header, then nothing

    // Announces a frame and sends it one byte at a time, each within any per-read wait.
    RawPeer trickling(socket);
    ASSERT_TRUE(trickling.connected());
    ASSERT_TRUE(trickling.send(frame("", 200)));
    std::atomic<bool> stop { false };
    std::thread trickle([&] {
        // At most 60 bytes, 100 ms apart, take about 6 seconds and stay far below the 200
        // announced, so this frame never becomes complete.
        for (int i = 0; i < 60 && !stop; ++i) {
            // Sending fails once the server has closed the connection, which also ends this
            // thread.
            if (!trickling.send(" "))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    auto started = Clock::now();
    auto second = runtime::make_linux_system(identifier, "Velk Test");
    auto claim = second->claim_single_instance({ "/usr/bin/velk", "velk-test://x" }, "/", {});
    auto took = Clock::now() - started;
    // From here to the join the checks are EXPECT and not ASSERT: a fatal one would return while
    // the thread is still joinable, and its destructor would then end the program.
    EXPECT_EQ(claim.role, InstanceRole::Secondary) << claim.problem;
    // Served beside the other two, not after the first of them is given up on.
    EXPECT_LT(took, std::chrono::milliseconds(1500));

    // Both are dropped at their deadline, without an answer and without reaching the handler.
    EXPECT_EQ(stalled.answer_until_closed(std::chrono::seconds(4)), std::optional<std::string>(""));
    // Bytes that keep arriving do not extend the deadline: the connection has to be closed within
    // 4 seconds of waiting, without the rest of the frame.
    EXPECT_EQ(trickling.answer_until_closed(std::chrono::seconds(4)), std::optional<std::string>(""));
    stop = true;
    trickle.join();
    auto calls = received.snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, (std::vector<std::string> { "/usr/bin/velk", "velk-test://x" }));
}

TEST(LinuxSystemSingleInstance, AMalformedFrameIsDroppedWithoutAnAnswer)
{
    RunningInstance first;
    ASSERT_EQ(first.claim.role, InstanceRole::Primary) << first.claim.problem;
    auto const& socket = first.socket;
    auto& received = first.received;

    struct Case {
        char const* name;
        std::string bytes;
    };
    // The rows get further and further into the parsing, from text that is no JSON to an object
    // with a wrong or absent member. The nested one carries 200000 brackets, a depth at which a
    // recursive parser can exhaust the stack. The last announces 0x7fffffff bytes, almost 2 GiB,
    // and sends none of them.
    Case const cases[] = {
        { "not JSON", frame("argv") },
        { "an array", frame(R"(["/usr/bin/velk"])") },
        { "an argument that is no string", frame(R"({"argv": ["/usr/bin/velk", 1], "cwd": "/"})") },
        { "no working directory", frame(R"({"argv": []})") },
        { "nested deeply", frame(R"({"argv": [], "cwd": "/", "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}") },
        { "larger than a command line", frame("", 0x7fffffff) },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        RawPeer peer(socket);
        ASSERT_TRUE(peer.connected());
        // The result is not checked, as the server may close the connection before it has taken
        // the whole frame.
        peer.send(test.bytes);
        // An empty string means closed without a single byte; none would mean that the connection
        // was still open after the wait.
        EXPECT_EQ(peer.answer_until_closed(std::chrono::seconds(4)), std::optional<std::string>(""));
    }
    EXPECT_TRUE(received.snapshot().empty());

    // The server goes on: a well-formed frame is answered.
    RawPeer peer(socket);
    peer.send(frame(R"({"argv": ["/usr/bin/velk"], "cwd": "/"})"));
    // The acknowledgement is the single byte 0x06, the ASCII ACK character, followed by the
    // closing of the connection.
    EXPECT_EQ(peer.answer_until_closed(std::chrono::seconds(4)), std::optional<std::string>("\x06"));
    EXPECT_EQ(received.snapshot().size(), 1u);
}

TEST(LinuxSystemSingleInstance, AStartThatGaveUpWaitingIsNotActedOn)
{
    XdgHome home;
    // The handler uses these four by reference from the server's side, so they are declared before
    // the system and outlive it.
    std::mutex mutex;
    std::condition_variable changed;
    bool busy = true;
    std::vector<std::vector<std::string>> calls;
    auto first = runtime::make_linux_system(identifier, "Velk Test");
    // The first hand-over keeps the instance busy until the test lets it go.
    auto claim = first->claim_single_instance({ "/usr/bin/velk" }, "/", [&](std::vector<std::string> argv, std::string) {
        std::unique_lock lock(mutex);
        // Recorded before the wait begins, so the test can tell that the handler has been entered.
        // The wait then releases the mutex, without which the test could neither look at the calls
        // nor clear the flag.
        calls.push_back(argv);
        changed.notify_all();
        changed.wait(lock, [&] { return !busy; });
    });
    ASSERT_EQ(claim.role, InstanceRole::Primary);
    auto const socket = home.path("run/nl.velk.test/instance.sock");

    RawPeer waiting(socket);
    waiting.send(frame(R"({"argv": ["/usr/bin/velk", "one"], "cwd": "/"})"));
    {
        std::unique_lock lock(mutex);
        // Makes sure the first hand-over occupies the instance before the second is sent;
        // otherwise the second might be handled while its sender is still there.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls.size() == 1; }));
    }
    {
        // The connection closes at the end of this block, with the frame already sent. The server
        // therefore finds a complete request whose sender no longer waits.
        RawPeer gave_up(socket);
        gave_up.send(frame(R"({"argv": ["/usr/bin/velk", "two"], "cwd": "/"})"));
    }
    {
        std::lock_guard lock(mutex);
        busy = false;
        changed.notify_all();
    }
    // The answer arrives now and not earlier because it follows the return of the handler, which
    // was held until the flag was cleared.
    EXPECT_EQ(waiting.answer_until_closed(std::chrono::seconds(4)), std::optional<std::string>("\x06"));

    // The server has gone on to what came after: a third start is answered.
    RawPeer third(socket);
    third.send(frame(R"({"argv": ["/usr/bin/velk", "three"], "cwd": "/"})"));
    EXPECT_EQ(third.answer_until_closed(std::chrono::seconds(4)), std::optional<std::string>("\x06"));
    // Declared last and so released first: the mutex is free again by the time the system is
    // destroyed.
    std::lock_guard lock(mutex);
    // The calls are "one" and "three"; "two" was complete and well formed, but must not reach the
    // handler.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (std::vector<std::string> { "/usr/bin/velk", "three" }));
}

TEST(LinuxSystemSingleInstance, AHolderThatDoesNotTakeTheArgumentsEndsTheStart)
{
    struct Case {
        char const* name;
        bool listening;
        std::string problem;
        std::chrono::milliseconds within;
    };
    // The two rows fail at different speeds. With a listening socket the start has to wait out its
    // time limit, so up to 7 seconds are allowed. Without one there is nothing to wait for, and it
    // has to give up within a second.
    Case const cases[] = {
        { "listens but never answers", true, "The running instance did not take the arguments: it did not answer in time",
            std::chrono::milliseconds(7000) },
        { "does not listen", false, "The running instance did not take the arguments: it does not listen for later starts",
            std::chrono::milliseconds(1000) },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        XdgHome home;
        SilentHolder holder(home.path("run/nl.velk.test"), test.listening);
        auto started = Clock::now();
        auto system = runtime::make_linux_system(identifier, "Velk Test");
        auto claim = system->claim_single_instance({ "/usr/bin/velk", "velk-test://x" }, "/", {});
        // The single-instance plugin turns this role into a failed start, as a test further down
        // shows.
        EXPECT_EQ(claim.role, InstanceRole::Unanswered);
        EXPECT_EQ(claim.problem, test.problem);
        EXPECT_LT(Clock::now() - started, test.within);
    }
}

// A running instance that ends while a later start hands over to it: in a child process it
// takes the slot as an instance does (naming itself in the slot file), accepts the start's
// connection, reads a byte of its frame and dies without answering.
TEST(LinuxSystemSingleInstance, AStartWhoseHolderEndsDuringTheHandOverClaimsTheSlot)
{
    XdgHome home;
    auto const folder = home.path("run/nl.velk.test");
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    // Both paths are built before the fork, since the child may not allocate memory: another
    // thread could have held the allocator's lock at that moment.
    auto const slot = (folder / "instance.slot").string();
    auto const socket_path = (folder / "instance.sock").string();
    // The child writes one byte into this pipe when it holds the lock and listens; starting
    // earlier, the claim might find the slot free.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only system calls from here: the test process has threads.
        int lock = ::open(slot.c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(lock, LOCK_EX);
        char pid[16];
        int length = 0;
        // Writes the digits without a library call that might allocate. They come out lowest
        // first, 1234 as 4321, and the loop below swaps them into order from both ends.
        for (auto n = ::getpid(); n > 0; n /= 10)
            pid[length++] = static_cast<char>('0' + n % 10);
        for (int i = 0; i < length / 2; ++i)
            std::swap(pid[i], pid[length - 1 - i]);
        (void)!::write(lock, pid, static_cast<std::size_t>(length));
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The extra byte copies the ending NUL along with the path.
        std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);
        (void)!::write(ready[1], "r", 1);
        // Blocks until the start connects. After one byte of the frame the child ends, and the
        // kernel closes the connection and releases the lock for it. _exit skips the exit handlers
        // and the buffered output inherited from the test program.
        int peer = ::accept(listener, nullptr, nullptr);
        char byte;
        (void)!::read(peer, &byte, 1);
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte;
    // The parent has closed its own write end, so a child that died too early gives 0 here instead
    // of a wait without end.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    Received received;
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    // The start finds the lock taken and connects, but loses the connection without an
    // acknowledgement. It then has to try the slot again, which the child's end has freed, instead
    // of reporting a holder that does not answer.
    auto claim = system->claim_single_instance({ "/usr/bin/velk", "velk-test://x" }, "/", received.handler());
    // The child is reaped before the assertion can leave the test. One left over would disturb the
    // later test that expects this process to have no children.
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_EQ(claim.role, InstanceRole::Primary) << claim.problem;

    // It is the running instance now: the next start hands over to it.
    auto next = runtime::make_linux_system(identifier, "Velk Test");
    auto handed = next->claim_single_instance({ "/usr/bin/velk", "velk-test://y" }, "/", {});
    ASSERT_EQ(handed.role, InstanceRole::Secondary) << handed.problem;
    ASSERT_EQ(received.snapshot().size(), 1u);
    // Only the later start's arguments arrive. Those of the instance itself were meant for the
    // holder that died, and do not come back through its own handler.
    EXPECT_EQ(received.snapshot()[0].first, (std::vector<std::string> { "/usr/bin/velk", "velk-test://y" }));
}

TEST(LinuxSystemSingleInstance, AStartTheHolderDoesNotAnswerFailsBeforeTheDisplayIsOpened)
{
    XdgHome home;
    // The folder has to carry the identifier given to the system below, or the start would find
    // its slot free.
    SilentHolder holder(home.path("run/nl.velk.qv"), true);
    auto backend = std::make_unique<runtime::HeadlessBackend>();
    // Tells the two orders apart: were the backend initialised before the plugin claims the slot,
    // the build would fail with this message instead of the one expected below.
    backend->driver().fail("initialize", "cannot open the display");
    runtime::Builder builder;
    builder.backend(std::move(backend)).system(runtime::make_linux_system("nl.velk.qv", "VELK QV"));
    builder.plugin(std::make_unique<runtime::SingleInstancePlugin>(runtime::SecondInstanceHandler {}));
    auto built = builder.build(testsupport::test_context());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(),
        "plugin single-instance failed to initialize: VELK QV is already running and this start ends: "
        "The running instance did not take the arguments: it did not answer in time");
}

TEST(LinuxSystemSingleInstance, AFolderThatIsALinkLeavesTheProgramAlone)
{
    XdgHome home;
    fs::create_directories(home.path("elsewhere"));
    // The link leads to a real folder, so a check that follows links would accept it. The entry
    // itself has to be looked at.
    fs::create_directory_symlink(home.path("elsewhere"), home.path("run/nl.velk.test"));
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    auto claim = system->claim_single_instance({ "/usr/bin/velk" }, "/", {});
    // The slot cannot be used, but that is no running instance either, so the claim reports a
    // reason and a role different from Unanswered.
    EXPECT_EQ(claim.role, InstanceRole::Alone);
    EXPECT_EQ(claim.problem, home.path("run/nl.velk.test").string() + " is not a folder");
}

TEST(LinuxSystemSingleInstance, WithoutARuntimeFolderUsesAPrivateFolderInTmp)
{
    ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    // /tmp is shared, so the process id keeps test runs at the same time apart and avoids a folder
    // left by another run.
    auto const id = "nl.velk.test-" + std::to_string(::getpid());
    // The name is the identifier, a dash and the effective user id: with process 4321 and user
    // 1000 it is /tmp/nl.velk.test-4321-1000.
    auto const folder = fs::path("/tmp") / (id + "-" + std::to_string(::geteuid()));
    {
        auto system = runtime::make_linux_system(id, "Velk Test");
        auto claim = system->claim_single_instance({ "/usr/bin/velk" }, "/", {});
        EXPECT_EQ(claim.role, InstanceRole::Primary) << claim.problem;
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // In a folder open to everybody the mode is not enough: the owner has to be this user as
        // well.
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    // Done after the inner block, when the system that had its lock and socket in there is gone.
    fs::remove_all(folder);
}

TEST(LinuxSystemProcess, CapturesOutputAndExitCode)
{
    struct Case {
        char const* name;
        std::vector<std::string> argv;
        int exit_code;
        std::string out;
        std::string err;
    };
    // printf repeats its format for each argument, so the bars show where one ends; a shell in
    // between would have expanded $(id) and the star. A program ended by a signal reports 128 plus
    // the signal's number, as shells do: 143 for SIGTERM.
    Case const cases[] = {
        { "both streams", { "sh", "-c", "echo out; echo err >&2; exit 3" }, 3, "out\n", "err\n" },
        { "arguments unchanged", { "printf", "%s|", "a b", "$(id)", "*" }, 0, "a b|$(id)|*|", "" },
        { "killed", { "sh", "-c", "kill -TERM $$" }, 128 + 15, "", "" },
    };
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = system->run_process(c.argv);
        ASSERT_TRUE(output) << output.error();
        EXPECT_EQ(output->exit_code, c.exit_code);
        EXPECT_EQ(output->standard_output, c.out);
        EXPECT_EQ(output->standard_error, c.err);
    }
}

TEST(LinuxSystemProcess, ReadsLargeOutputOnBothStreams)
{
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    // More than a pipe holds on each stream, so a reader of one stream alone would hang.
    auto output = system->run_process({ "sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2" });
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->standard_output.size(), 300000u);
    EXPECT_EQ(output->standard_error.size(), 200000u);
}

TEST(LinuxSystemProcess, AMissingProgramFailsWithTheCause)
{
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    auto output = system->run_process({ "velk-no-such-program" });
    ASSERT_FALSE(output);
    // A program that cannot be executed is an error of the call and not an exit code, so it cannot
    // be confused with a program that ran and failed.
    EXPECT_EQ(output.error(), "Failed to start velk-no-such-program: No such file or directory");
    // An empty list names no program and has to be refused.
    EXPECT_FALSE(system->run_process({}));
}

std::size_t thread_count()
{
    std::size_t count = 0;
    // The kernel keeps one folder here for each thread of the process, and the iterator skips the
    // dot entries.
    for ([[maybe_unused]] auto const& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The parent process of `pid`, from /proc/PID/stat ("PID (NAME) STATE PPID ...").
pid_t parent_of(pid_t pid)
{
    auto const stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold blanks and parentheses, so the fields are counted
    // from the last one: "42 (a) b) S 7" leaves "S 7", which is state S and parent 7. For a
    // process that is gone the text is empty and the result stays 0.
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

TEST(LinuxSystemProcess, ADetachedProgramIsNoChildOfOursAndNoThreadWaitsForIt)
{
    TempDir dir;
    auto const pid_file = dir.path() / "pid";
    // Counted before the start, so that a thread left waiting for the program would show as a
    // difference.
    auto const threads = thread_count();
    // The program tells its process id, then stays until the test ends it.
    auto started = runtime::system::spawn_detached({ "sh", "-c", "echo $$ > \"$1.part\" && mv \"$1.part\" \"$1\" && exec sleep 60",
        "sh", pid_file.string() });
    ASSERT_TRUE(started) << started.error();
    // Waits up to 10 seconds. The shell writes to a second name and renames it, so once the file
    // exists its content is complete.
    for (int i = 0; i < 1000 && !fs::exists(pid_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pid_file));
    // The shell writes its own process id and then becomes the sleep through exec, which keeps the
    // id. The number is therefore that of the program still running.
    auto const pid = static_cast<pid_t>(std::stoi(read_file(pid_file)));

    EXPECT_EQ(thread_count(), threads);
    EXPECT_NE(parent_of(pid), ::getpid());
    // Nothing of ours to wait for, so nothing of ours can be left a zombie.
    errno = 0;
    // Asks about any child at all, so it also relies on the earlier tests of this process having
    // reaped theirs.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    ::kill(pid, SIGKILL);

    auto missing = runtime::system::spawn_detached({ "velk-no-such-program" });
    // Being detached does not hide a failed start: the cause has to come back to the caller as it
    // does for a program that is waited for.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to start velk-no-such-program: No such file or directory");
}

TEST(EngineEnvironment, DropsOnlyTheNamedVariable)
{
    // The name has to match up to the equals sign: a longer name that starts the same way stays,
    // and so does an entry without an equals sign.
    std::string entries[] = { "PATH=/bin", "GLIBC_TUNABLES=glibc.malloc.arena_max=1", "GLIBC_TUNABLESX=1",
        "GLIBC_TUNABLES", "HOME=/h" };
    std::vector<char*> environment;
    for (auto& entry : entries)
        environment.push_back(entry.data());
    // The list ends with a null pointer, the form in which the system passes an environment; the
    // result has to end the same way.
    environment.push_back(nullptr);
    std::vector<std::string> kept;
    auto result = runtime::environment_without(environment.data(), "GLIBC_TUNABLES");
    ASSERT_EQ(result.back(), nullptr);
    for (auto* entry : result)
        if (entry)
            kept.emplace_back(entry);
    EXPECT_EQ(kept, (std::vector<std::string> { "PATH=/bin", "GLIBC_TUNABLESX=1", "GLIBC_TUNABLES", "HOME=/h" }));
}

// What the program adds for the engine's processes stays out of the programs it starts.
TEST(EngineEnvironment, TheEnginesAdditionDoesNotReachOtherPrograms)
{
    ScopedEnv env;
    // Unset first, because a value that is already there is left alone and nothing would be added.
    env.set("GLIBC_TUNABLES", std::nullopt);
    env.set("VELK_TEST_MARK", "kept");
    runtime::prepare_engine_environment();
    ASSERT_NE(std::getenv("GLIBC_TUNABLES"), nullptr);
    EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.mmap_threshold=131072");
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    // Written without a colon, the shell's default applies only to a variable that does not exist;
    // an empty one would show as []. The second variable proves that the rest of the environment
    // is passed on.
    auto output = system->run_process({ "sh", "-c", "echo \"[${GLIBC_TUNABLES-unset}] [$VELK_TEST_MARK]\"" });
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->standard_output, "[unset] [kept]\n");
}

TEST(EngineEnvironment, AUsersOwnTunablesStayAndReachOtherPrograms)
{
    ScopedEnv env;
    env.set("GLIBC_TUNABLES", "glibc.malloc.arena_max=2");
    runtime::prepare_engine_environment();
    EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.arena_max=2");
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    auto output = system->run_process({ "sh", "-c", "echo \"${GLIBC_TUNABLES-unset}\"" });
    ASSERT_TRUE(output) << output.error();
    // What is kept from other programs is the program's own addition and not the variable as such,
    // so a value that was there before comes through unchanged.
    EXPECT_EQ(output->standard_output, "glibc.malloc.arena_max=2\n");
}

TEST(LinuxSystemOpen, HandsTheAddressToXdgOpenAsOneArgument)
{
    TempDir dir;
    auto const record = dir.path() / "record";
    // A stand-in xdg-open that writes its arguments, one a line.
    write_file(dir.path() / "bin/xdg-open",
        "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.string() + ".part'\nmv '" + record.string() + ".part' '"
            + record.string() + "'\n");
    // A script has to be executable to be started by name.
    fs::permissions(dir.path() / "bin/xdg-open", fs::perms::owner_all);
    ScopedEnv env;
    env.set("PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin");

    auto system = runtime::make_linux_system(identifier, "Velk Test");
    // The blank, the command substitution and the quotes would each change the recorded count or
    // text if a shell handled the address on the way.
    std::string const url = "https://example.test/a b?q=$(id)&x='y'";
    ASSERT_TRUE(system->open_url(url));
    // The program is not waited for; wait here for what it wrote.
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first line is the number of arguments. The script renames the record into place, so it
    // is never read half written.
    EXPECT_EQ(read_file(record), "1\n" + url + "\n");

    // xdg-open would take this for an option and not for an address, so it has to be refused.
    EXPECT_FALSE(system->open_url("--help"));
}

TEST(LinuxSystemOpen, FailsWhenXdgOpenCannotStart)
{
    TempDir dir;
    ScopedEnv env;
    // The search path holds just an empty folder, so no xdg-open can be found, whatever the
    // machine has installed.
    env.set("PATH", dir.path().string());
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    auto opened = system->open_path(dir.path());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Failed to start xdg-open: No such file or directory");
}

TEST(LinuxSystemNotification, FailsClearlyWithoutASessionBus)
{
    TempDir dir;
    ScopedEnv env;
    // Nothing exists at this path, so connecting fails, and no notification appears on the desktop
    // of whoever runs the tests.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
    auto system = runtime::make_linux_system(identifier, "Velk Test");
    auto shown = system->show_notification("Titel", "Tekst");
    ASSERT_FALSE(shown);
    // Only the beginning is compared; the cause after it is left open and printed on failure.
    EXPECT_TRUE(shown.error().starts_with("cannot connect to the session bus: ")) << shown.error();
}

TEST(LinuxSystemNotification, BodyGoesOutAsTextNotMarkup)
{
    struct Case {
        std::string body;
        std::string sent;
    };
    // Notification servers may read the body as markup, so the five characters with a meaning
    // there are sent as entities. The last row holds a byte that is not UTF-8, which a D-Bus
    // string must be; it goes out as U+FFFD, the bytes ef bf bd.
    Case const cases[] = {
        { "Plain text", "Plain text" },
        { "<b>bold</b> & <a href='https://x.example'>link</a>",
            "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=&apos;https://x.example&apos;&gt;link&lt;/a&gt;" },
        { "<img src=\"file:///etc/passwd\">", "&lt;img src=&quot;file:///etc/passwd&quot;&gt;" },
        { std::string("bad \xff byte"), "bad \xef\xbf\xbd byte" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(runtime::system::notification_body(c.body), c.sent) << c.body;
}
