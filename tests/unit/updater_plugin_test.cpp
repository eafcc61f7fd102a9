// The updater plugin end to end on the headless backend: the release manifest and archives
// come from a local HTTPS server, the archives are signed by the minisign tool with the
// TEST key, and the program runs from a bundle in the test's own folder.

#include "support/files.hpp"
#include "support/https_server.hpp"
#include "support/release_files.hpp"
#include "support/test_app.hpp"
#include "updater/release_manifest.hpp"

#include "runtime/plugins/updater_plugin.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using runtime::Json;
using testsupport::HttpReply;
using testsupport::HttpsServer;
using testsupport::TempDir;
using testsupport::TestApp;

namespace {

// The event under which the page gets the download's messages; download_messages picks them out by
// this name.
constexpr char download_event[] = "updater://download";

// Googletest makes a new object of this class for each test, so served files and counted requests
// do not carry over. A test usually calls start, then install_bundle if the program has to run
// from a bundle, then publish, and after that sends commands as the page would.
class UpdaterPluginTest : public ::testing::Test {
protected:
    UpdaterPluginTest()
        : m_server(m_dir.path())
    {
    }

    // An application whose update settings point at the local server.
    std::unique_ptr<TestApp> start(std::string public_key = testsupport::test_public_key_setting(),
        std::string endpoint = {}, bool trust_server = true)
    {
        // The settings are fixed when the application is made, so a test that needs another key or
        // address has to start another application.
        auto context = testsupport::test_context();
        // An empty endpoint stands for the local server's manifest. Nothing is fetched yet, so
        // tests can publish after starting.
        context.plugin_config["updater"] = Json { { "active", true }, { "dialog", false },
            { "endpoints", Json::array({ endpoint.empty() ? m_server.url("/latest.json") : endpoint }) },
            { "pubkey", public_key } };
        runtime::UpdaterOptions options;
        // Without this file the server's certificate is unknown to the client and the connection
        // has to fail, which one test relies on.
        if (trust_server)
            options.ca_file = m_server.certificate();
        // The options are captured by value, so the function does not refer to a local variable of
        // start.
        auto app = std::make_unique<TestApp>(
            [options](runtime::Builder& builder) { builder.plugin(std::make_unique<runtime::UpdaterPlugin>(options)); },
            context);
        // No package manager claims the bundle.
        app->system().set_process_output({ .exit_code = 1 });
        return app;
    }

    // The bundle the program runs from: version 0.5.1 current.
    fs::path install_bundle(TestApp& app)
    {
        // The bundle lies below the application's own root. Making the links throws if they
        // already exist, so call this once for an application.
        auto prefix = app.root() / "bundle";
        auto program = prefix / "versions" / "0.5.1" / "bin" / "velk-qv";
        testsupport::write_text(program, "#!/bin/sh\necho 0.5.1\n");
        fs::permissions(program, fs::perms::owner_all);
        fs::create_directory_symlink("versions/0.5.1", prefix / "current");
        fs::create_symlink("current/bin/velk-qv", prefix / "velk-qv");
        // Without this step the program runs from bin/velk-qv below the root, which is no bundle;
        // AnInstallationThatIsNoBundleIsNotReplaced uses that.
        app.system().set_executable_path(program);
        return prefix;
    }

    // Publishes `archive` as release `version`, signed with `signed_as` in its trusted comment.
    void publish(std::string const& version, std::string const& archive, std::string const& signed_as,
        std::string const& served_archive = {})
    {
        auto name = "velk-qv_" + version + "_linux.zip";
        auto file = m_dir.path() / name;
        // The archive has to be on disk because the signing tool works on a file.
        testsupport::write_text(file, archive);
        // The signature is made over `archive`, even when other bytes are served below. The
        // version in the comment is a separate argument, so a test can sign a correct archive
        // under the wrong version.
        auto signature = testsupport::minisign(file, "version:" + signed_as + " file:" + name);
        // The manifest names only the platform the test runs on, and carries the tool's whole
        // signature text in base64.
        Json manifest = { { "version", version }, { "notes", "Better in every way" },
            { "pub_date", "2025-01-31T09:05:00Z" },
            { "platforms",
                { { std::string(runtime::updater::platform_key()),
                    { { "signature", testsupport::base64(signature) }, { "url", m_server.url("/" + name) } } } } } };
        // Serving a path again replaces its reply, so a later release takes the place of an
        // earlier one.
        m_server.serve("/latest.json", HttpReply { .body = manifest.dump() });
        // An empty `served_archive` means that the signed archive itself is served, so this
        // function cannot serve an empty file in its place.
        m_server.serve("/" + name, HttpReply { .body = served_archive.empty() ? archive : served_archive });
    }

    // Collects the payloads in the order in which the page got them, leaving out other events.
    // Call wait_idle first, or the last messages may not have arrived yet.
    std::vector<Json> download_messages(TestApp& app)
    {
        std::vector<Json> messages;
        auto page = app.driver().webview("main");
        for (auto const& event : page->events)
            if (event.event == download_event)
                messages.push_back(event.payload);
        return messages;
    }

    std::size_t requests_for(std::string const& path) const
    {
        auto seen = m_server.requests();
        // The path has to match in full. The count is signed in the standard library, so it is
        // cast to compare with unsigned numbers.
        return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(),
            [&](auto const& request) { return request.path == path; }));
    }

    // The folder has to be declared before the server: members are made in this order, and the
    // server's constructor takes the folder's path. They are destroyed in reverse, so the server
    // goes first.
    TempDir m_dir;
    HttpsServer m_server;
};

} // namespace

TEST_F(UpdaterPluginTest, CheckOffersANewerReleaseForThisPlatform)
{
    auto app = start();
    publish("0.5.2", testsupport::bundle_zip("0.5.2"), "0.5.2");
    // Headers are a list of [name, value] pairs, not an object; here there is one pair.
    auto reply = app->driver().invoke("main", "plugin:updater|check",
        { { "headers", Json::array({ Json::array({ "X-Channel", "stable" }) }) } });
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_TRUE(reply.value["rid"].is_number_unsigned());
    EXPECT_EQ(reply.value["currentVersion"], "0.5.1");
    EXPECT_EQ(reply.value["version"], "0.5.2");
    EXPECT_EQ(reply.value["date"], "2025-01-31T09:05:00Z");
    EXPECT_EQ(reply.value["body"], "Better in every way");
    EXPECT_EQ(reply.value["rawJson"]["version"], "0.5.2");
    std::vector<std::string> keys;
    for (auto const& item : reply.value.items())
        keys.push_back(item.key());
    // This compares the order as well as the names. Sorted keys would begin with "body", so the
    // reply has to keep the order in which its fields were added.
    EXPECT_EQ(keys, (std::vector<std::string> { "rid", "currentVersion", "version", "date", "body", "rawJson" }));

    auto seen = m_server.requests();
    // One request means that the check read the manifest and did not touch the archive.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers["x-channel"], "stable");
    // The agent is made of the application's identifier and its running version.
    EXPECT_EQ(seen[0].headers["user-agent"], "nl.velk.qv/0.5.1");
}

TEST_F(UpdaterPluginTest, CheckFindsNothingOrSaysWhy)
{
    auto app = start();
    struct Case {
        char const* name;
        HttpReply manifest;
        Json reply;
        std::string error; // empty: succeeds with `reply`
    };
    // The address and signature here are only fillers: the releases are not newer or not for this
    // platform, so nothing is downloaded from them.
    auto manifest = [](char const* version, std::string const& platform) {
        return Json { { "version", version },
            { "platforms", { { platform, { { "url", "https://x.test/a.zip" }, { "signature", "c2ln" } } } } } }
            .dump();
    };
    std::string const platform(runtime::updater::platform_key());
    // Finding no update is a success with a null reply, not an error. The relative "/moved.json"
    // has to be resolved against the server's own address, while the redirect to plain http is
    // refused with the new address in the message.
    Case const cases[] = {
        { "the running version", { .body = manifest("0.5.1", platform) }, nullptr, "" },
        { "an older version", { .body = manifest("0.4.9", platform) }, nullptr, "" },
        { "no entry for this platform", { .body = manifest("0.6.0", "windows-x86_64") }, nullptr, "" },
        { "not found", { .status = 404, .body = "gone" }, nullptr,
            "Failed to fetch " + m_server.url("/latest.json") + ": the server answered with status 404" },
        { "not a manifest", { .body = "<html>" }, nullptr, "The release manifest is not valid JSON: " },
        { "a redirect to plain http", { .status = 302, .headers = { { "Location", "http://127.0.0.1:1/latest.json" } } },
            nullptr, "Failed to fetch " + m_server.url("/latest.json") + ": the server redirected to http://127.0.0.1:1/latest.json, which is not an https address" },
        { "a redirect on https, followed", { .status = 301, .headers = { { "Location", "/moved.json" } } }, nullptr, "" },
        { "a redirect without an address", { .status = 302 }, nullptr,
            "Failed to fetch " + m_server.url("/latest.json") + ": the server answered with status 302 and no new address" },
    };
    // This manifest offers the running version, so the null reply shows that the redirect was
    // followed and its target read; a redirect left alone would be an error.
    m_server.serve("/moved.json", HttpReply { .body = manifest("0.5.1", platform) });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same application, so a failed check must not disturb the next one.
        m_server.serve("/latest.json", c.manifest);
        auto reply = app->driver().invoke("main", "plugin:updater|check");
        if (c.error.empty()) {
            ASSERT_TRUE(reply.ok) << reply.value;
            EXPECT_EQ(reply.value, c.reply);
        } else {
            ASSERT_FALSE(reply.ok) << reply.value;
            // Only the start is compared, because the JSON parser's own words follow the colon in
            // the case that is not a manifest.
            EXPECT_TRUE(reply.value.get<std::string>().starts_with(c.error)) << reply.value;
        }
    }
}

TEST_F(UpdaterPluginTest, CheckRefusesWhatCannotBeTrusted)
{
    struct Case {
        char const* name;
        std::string key;
        std::string endpoint;
        std::string error;
    };
    // The case without a key has no endpoint of its own, so it points at the local server, where a
    // request would be counted. Port 1 in the other case is never contacted, as the address is
    // refused first.
    Case const cases[] = {
        { "no signing key", "", "", "This build has no update signing key, so it installs no updates" },
        { "a plain http address", testsupport::test_public_key_setting(), "http://127.0.0.1:1/latest.json",
            "Refused to fetch http://127.0.0.1:1/latest.json: only https addresses are fetched" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = start(c.key, c.endpoint);
        auto reply = app->driver().invoke("main", "plugin:updater|check");
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, c.error);
    }
    // The local server's certificate is nobody the system trusts.
    auto untrusting = start(testsupport::test_public_key_setting(), {}, false);
    auto refused = untrusting->driver().invoke("main", "plugin:updater|check");
    ASSERT_FALSE(refused.ok);
    // Only the word is looked for, as the rest of the message is not fixed by this test.
    EXPECT_NE(refused.value.get<std::string>().find("certificate"), std::string::npos) << refused.value;

    auto app = start();
    // The line break in the value would end the header and start a second one, "Host: other", in
    // the request. It has to be refused as an argument, before anything is sent.
    auto reply = app->driver().invoke("main", "plugin:updater|check",
        { { "headers", Json::array({ Json::array({ "X-Evil", "a\r\nHost: other" }) }) } });
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "invalid args `headers` for command `check`: The value of header X-Evil holds a line break");
    // The count covers the whole test, so it also shows that the application without a key and the
    // one that does not know the certificate got no manifest.
    EXPECT_EQ(requests_for("/latest.json"), 0u) << "neither the refused address nor the refused header was fetched";
}

TEST_F(UpdaterPluginTest, DownloadAndInstallReportsProgressAndSwitchesCurrent)
{
    auto app = start();
    auto prefix = install_bundle(*app);
    // The archive is kept because its size is compared with the announced length and with the sum
    // of the chunks.
    auto archive = testsupport::bundle_zip("0.5.2");
    publish("0.5.2", archive, "0.5.2");
    auto update = app->driver().invoke("main", "plugin:updater|check");
    ASSERT_TRUE(update.ok) << update.value;

    // The number 7 is the page's callback id, and "rid" is the handle that the check returned for
    // this update.
    auto reply = app->driver().invoke("main", "plugin:updater|download_and_install",
        { { "onEvent", 7 }, { "rid", update.value["rid"] } });
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(reply.value, nullptr);
    // The reply can come before the page has received all messages, so the test waits before it
    // reads them.
    app->driver().wait_idle();

    auto messages = download_messages(*app);
    // At least three: Started, one or more Progress messages, and Finished. How many chunks there
    // are depends on how the data arrives, so it is not fixed.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), (Json { { "event", "Started" }, { "data", { { "contentLength", archive.size() } } } }));
    EXPECT_EQ(messages.back(), (Json { { "event", "Finished" } }));
    std::uint64_t received = 0;
    // Skips the first and the last message. Writing i + 1 < size avoids size - 1, which would wrap
    // around for an empty list.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i]["event"], "Progress");
        // Each message carries the length of its own chunk, not a running total, so the lengths
        // have to be added up: chunks of 600 and 400 bytes would make 1000.
        received += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, archive.size());

    EXPECT_EQ(fs::read_symlink(prefix / "current"), fs::path("versions/0.5.2"));
    EXPECT_EQ(testsupport::read_text(prefix / "velk-qv"), "#!/bin/sh\necho 0.5.2\n");
    EXPECT_TRUE(fs::exists(prefix / "versions/0.5.1/bin/velk-qv")) << "the previous version is kept";
    EXPECT_EQ(app->system().restarts(), 0) << "installing never restarts; the page asks for that";

    // The restart was put off; asked again in the same run, only the restart is left to do.
    auto again = app->driver().invoke("main", "plugin:updater|download_and_install", { { "rid", update.value["rid"] } });
    ASSERT_TRUE(again.ok) << again.value;
    // The count is still 1 from the first call, so the second one succeeded without fetching the
    // archive.
    EXPECT_EQ(requests_for("/velk-qv_0.5.2_linux.zip"), 1u) << "nothing is downloaded twice";
}

TEST_F(UpdaterPluginTest, NothingUnverifiedIsInstalled)
{
    auto archive = testsupport::bundle_zip("0.5.2");
    auto tampered = archive;
    // One changed bit in the middle leaves the length as it was, so only the signature can tell
    // the two archives apart.
    tampered[tampered.size() / 2] ^= 0x01;
    struct Case {
        char const* name;
        std::string signed_as;
        std::string served;
        std::string error;
    };
    // In the first case the served bytes differ from the signed ones. In the second the signature
    // fits the bytes, but its comment names 0.5.0 while the manifest offers 0.5.2, so the version
    // has to be compared as well.
    Case const cases[] = {
        { "a changed archive", "0.5.2", tampered,
            "The update to version 0.5.2 was refused: The file's signature does not hold: the file is not the one that "
            "was signed" },
        { "an older release passed off as the new one", "0.5.0", "",
            "The update to version 0.5.2 was refused: The archive was signed as version 0.5.0, not as the offered "
            "version 0.5.2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own application, because install_bundle cannot make the same links
        // twice.
        auto app = start();
        auto prefix = install_bundle(*app);
        publish("0.5.2", archive, c.signed_as, c.served);
        auto update = app->driver().invoke("main", "plugin:updater|check");
        ASSERT_TRUE(update.ok) << update.value;
        auto reply = app->driver().invoke("main", "plugin:updater|download_and_install",
            { { "onEvent", 7 }, { "rid", update.value["rid"] } });
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, c.error);
        EXPECT_EQ(fs::read_symlink(prefix / "current"), fs::path("versions/0.5.1"));
        EXPECT_FALSE(fs::exists(prefix / "versions/0.5.2"));
        std::vector<std::string> left;
        for (auto const& entry : fs::directory_iterator(prefix / "versions"))
            left.push_back(entry.path().filename().string());
        // The list would also show a staging folder under another name, which the check for 0.5.2
        // alone would miss.
        EXPECT_EQ(left, std::vector<std::string> { "0.5.1" }) << "nothing was unpacked";
    }
}

TEST_F(UpdaterPluginTest, AnInstallationThatIsNoBundleIsNotReplaced)
{
    // install_bundle is left out on purpose, so the program runs from bin/velk-qv below the root.
    auto app = start();
    publish("0.5.2", testsupport::bundle_zip("0.5.2"), "0.5.2");
    auto update = app->driver().invoke("main", "plugin:updater|check");
    ASSERT_TRUE(update.ok) << update.value;
    EXPECT_EQ(update.value["version"], "0.5.2") << "the check still reports the update";

    // No "onEvent" is given: a page that does not want progress messages can leave it out.
    auto reply = app->driver().invoke("main", "plugin:updater|download_and_install", { { "rid", update.value["rid"] } });
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "VELK QV runs from " + (app->root() / "bin" / "velk-qv").string()
            + ", which is not an installation it updates itself; install version 0.5.2 by hand");
    // The refusal has to come before the download, so that no archive is fetched that could not be
    // installed.
    EXPECT_EQ(requests_for("/velk-qv_0.5.2_linux.zip"), 0u) << "nothing is downloaded for it";
}

// The two steps are tied by two handles: check returns one for the update, download returns one
// for the archive's bytes, and install needs both.
TEST_F(UpdaterPluginTest, DownloadThenInstall)
{
    auto app = start();
    auto prefix = install_bundle(*app);
    publish("0.5.2", testsupport::bundle_zip("0.5.2"), "0.5.2");
    auto update = app->driver().invoke("main", "plugin:updater|check");
    ASSERT_TRUE(update.ok) << update.value;
    auto rid = update.value["rid"];

    // A missing "bytesRid" is reported as a wrong order of calls, not as a missing argument.
    auto early = app->driver().invoke("main", "plugin:updater|install", { { "updateRid", rid } });
    ASSERT_FALSE(early.ok);
    EXPECT_EQ(early.value, "Update.install called before Update.download");

    // The page gets a number that stands for the archive, not the bytes themselves.
    auto bytes = app->driver().invoke("main", "plugin:updater|download", { { "rid", rid } });
    ASSERT_TRUE(bytes.ok) << bytes.value;
    ASSERT_TRUE(bytes.value.is_number_unsigned());
    EXPECT_EQ(fs::read_symlink(prefix / "current"), fs::path("versions/0.5.1")) << "downloading installs nothing";

    auto installed = app->driver().invoke("main", "plugin:updater|install", { { "updateRid", rid }, { "bytesRid", bytes.value } });
    ASSERT_TRUE(installed.ok) << installed.value;
    EXPECT_EQ(fs::read_symlink(prefix / "current"), fs::path("versions/0.5.2"));

    // The first install used up the handle of the bytes, so the same call now gives the same error
    // as one made before any download.
    auto again = app->driver().invoke("main", "plugin:updater|install", { { "updateRid", rid }, { "bytesRid", bytes.value } });
    ASSERT_FALSE(again.ok);
    EXPECT_EQ(again.value, "Update.install called before Update.download") << "installing took the archive";
}

TEST_F(UpdaterPluginTest, AnUnannouncedSizeStartsWithoutALength)
{
    auto app = start();
    install_bundle(*app);
    auto archive = testsupport::bundle_zip("0.5.2");
    publish("0.5.2", archive, "0.5.2");
    // This has to come after publish, whose reply for the same path it replaces. The bytes are the
    // signed ones, so only the missing length differs and the install still succeeds.
    m_server.serve("/velk-qv_0.5.2_linux.zip", HttpReply { .body = archive, .announce_length = false });
    auto update = app->driver().invoke("main", "plugin:updater|check");
    ASSERT_TRUE(update.ok) << update.value;
    auto reply = app->driver().invoke("main", "plugin:updater|download_and_install",
        { { "onEvent", 3 }, { "rid", update.value["rid"] } });
    ASSERT_TRUE(reply.ok) << reply.value;
    app->driver().wait_idle();
    auto messages = download_messages(*app);
    ASSERT_FALSE(messages.empty());
    // The length is left out of "data" instead of being sent as 0 or null, and "data" itself stays
    // an empty object.
    EXPECT_EQ(messages.front(), (Json { { "event", "Started" }, { "data", Json::object() } }));
}

TEST_F(UpdaterPluginTest, ArgumentsAndHandlesAreChecked)
{
    // Nothing is published or checked here, so no update handle exists and 99 is unknown.
    auto app = start();
    struct Case {
        char const* command;
        Json args;
        std::string error;
    };
    // A handle must be a number, so the string "1" is not converted, and -1 is a valid integer but
    // below the unsigned range. The bad "onEvent" is reported although handle 1 does not exist
    // either, so the arguments are checked before the handle is looked up.
    Case const cases[] = {
        { "download_and_install", Json::object(),
            "invalid args `rid` for command `download_and_install`: command download_and_install missing required key rid" },
        { "download", { { "rid", "1" } },
            "invalid args `rid` for command `download`: invalid type: string \"1\", expected i64" },
        { "download", { { "rid", -1 } }, "invalid args `rid` for command `download`: invalid value: integer `-1`, expected u32" },
        { "download", { { "rid", 1 }, { "onEvent", "x" } },
            "invalid args `onEvent` for command `download`: invalid type: string \"x\", expected a callback id" },
        { "download_and_install", { { "rid", 99 } }, "No update is known by the handle 99" },
        { "install", { { "bytesRid", 1 } },
            "invalid args `updateRid` for command `install`: command install missing required key updateRid" },
        { "check", { { "headers", "x" } },
            "invalid args `headers` for command `check`: invalid type: string \"x\", expected a sequence of [name, value] "
            "pairs" },
        { "nothing", Json::object(), "Command nothing not found" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto reply = app->driver().invoke("main", std::string("plugin:updater|") + c.command, c.args);
        ASSERT_FALSE(reply.ok);
        // The whole text is compared, because the messages name the argument, the command and the
        // expected type.
        EXPECT_EQ(reply.value, c.error);
    }
}
