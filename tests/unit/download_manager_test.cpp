// Downloads into the user's download folder: safe names, unique names, the part file's life
// (named only when complete, deleted otherwise), the events and the commands' failures.

#include "support/files.hpp"
#include "support/log_lines.hpp"
#include "support/private_session.hpp"
#include "support/scoped_env.hpp"
#include "support/test_app.hpp"

#include "commands/invoke_handler.hpp"
#include "config/config_state.hpp"
#include "download_manager/downloads.hpp"
#include "download_manager/engine_downloads.hpp"
#include "download_manager/file_name.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>

using runtime::Json;
using testsupport::log_lines;
using testsupport::TestApp;

namespace {

namespace downloads = velk::downloads;

TEST(DownloadNames, SanitisingMakesEveryNameSafe)
{
    // Slashes, colons and control characters become an underscore, and so does each pair of dots,
    // taken from the left: "...pdf" gives "_.pdf" and "....pdf" gives "__pdf". The leading dot is
    // judged after that, or "...pdf" would end as "download" like ".hidden.pdf". A long name loses
    // its excess from the stem: 296 letters and ".pdf" are 300 bytes, cut to 251 letters and
    // ".pdf", 255 in all.
    struct Case {
        std::string proposed;
        std::string expected;
    } const cases[] = {
        { "", "download" },
        { ".hidden.pdf", "download" },
        { "a/b\\c", "a_b_c" },
        { "../x.pdf", "__x.pdf" },
        { "...pdf", "_.pdf" },
        { "....pdf", "__pdf" },
        { "C:setup.exe", "C_setup.exe" },
        { "file..txt", "file_txt" },
        { std::string("a\0b", 3) + ".txt", "a_b.txt" },
        { "line\nbreak\x1b[1m\x7f.txt", "line_break_[1m_.txt" },
        { "r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf" },
        // Bidirectional controls would make the name show other than it is.
        { "\u202etxt.exe", "_txt.exe" },
        { "a\u2066b\u2069\u200e\u200f\u061c.txt", "a_b____.txt" },
        { "c1\u0085.txt", "c1_.txt" },
        { "\u2060\u2028ok\u00e9.txt", "\u2060\u2028ok\u00e9.txt" },
        { std::string(255, 'a'), std::string(255, 'a') },
        { std::string(296, 'a') + ".pdf", std::string(251, 'a') + ".pdf" },
        { std::string(300, 'a'), std::string(255, 'a') },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.proposed);
        EXPECT_EQ(downloads::sanitize_filename(c.proposed), c.expected);
    }
    // Two-byte characters are never split by the cut.
    std::string wide;
    // 150 characters of two bytes make 300 bytes. The limit of 255 falls in the middle of a
    // character, so the cut goes back to 254, which is 127 whole characters.
    for (int i = 0; i < 150; ++i)
        wide += "\xc3\xa9";
    EXPECT_EQ(downloads::sanitize_filename(wide), wide.substr(0, 254));
    // An extension with no room for a stem still gives a name that fits.
    auto long_extension = downloads::sanitize_filename("a." + std::string(300, 'x'));
    EXPECT_LE(long_extension.size(), 255u);
    EXPECT_FALSE(long_extension.empty());
}

TEST(DownloadNames, CandidatesNumberThenTimeTheName)
{
    // Attempt 1 is the plain name, 2 to 25 put a number before the last dot, and from 26 on the
    // given time in milliseconds takes the number's place, so the search does not go on counting
    // in a crowded folder. A name without a dot gets its number at the end.
    struct Case {
        char const* name;
        unsigned attempt;
        char const* expected;
    } const cases[] = {
        { "report.pdf", 1, "report.pdf" },
        { "report.pdf", 2, "report (2).pdf" },
        { "report.pdf", 25, "report (25).pdf" },
        { "report.pdf", 26, "report_1718000000000.pdf" },
        { "notes", 7, "notes (7)" },
        { "report.", 2, "report (2)." },
        { "archive.tar.gz", 3, "archive.tar (3).gz" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(downloads::download_path_candidate("/d", c.name, c.attempt, 1718000000000),
            std::filesystem::path("/d") / c.expected);
    }
    // A numbered name still fits a file name.
    EXPECT_LE(downloads::candidate_name(std::string(251, 'a') + ".pdf", 12, 0).size(), 255u);
}

// An application with the program's own command handler and engine downloads, and helpers that
// play the page's part. The tests compare whole lists of files and events, so a stray part file or
// an extra event fails them too.
class DownloadsTest : public ::testing::Test {
public:
    // Listening starts before any download does, so the first event is not missed. A test that
    // expects download-failed listens for that itself.
    DownloadsTest() { m_app.driver().listen("main", "download_started"), m_app.driver().listen("main", "download_completed"); }

    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
    }

    // The result is dereferenced unchecked, so this is for tests in which the folder lookup has
    // not been made to fail.
    std::filesystem::path folder() { return *m_app.system().known_folder(runtime::KnownFolder::Downloads); }

    // The names in the download folder, sorted.
    std::vector<std::string> files()
    {
        // The error code keeps a missing folder from throwing; it reads as an empty list. The
        // names are sorted because a directory is listed in no fixed order.
        std::vector<std::string> out;
        std::error_code ignored;
        for (auto const& entry : std::filesystem::directory_iterator(folder(), ignored))
            out.push_back(entry.path().filename().string());
        std::ranges::sort(out);
        return out;
    }

    std::vector<std::string> events()
    {
        // Events reach the web view through the loop, so it is drained before they are read. Each
        // becomes its name, a space and its payload as JSON text.
        m_app.driver().wait_idle();
        std::vector<std::string> out;
        auto main = m_app.driver().webview("main");
        for (auto const& event : main->events)
            out.push_back(event.event + " " + event.payload.dump());
        return out;
    }

    runtime::Reply call(std::string const& command, Json args) { return m_app.driver().invoke("main", command, std::move(args)); }

    // A refused call is recorded as a failure and gives an empty id. ASSERT cannot be used here,
    // as it returns without a value.
    std::string init(std::string const& name)
    {
        auto reply = call("init_chunked_download", { { "filename", name } });
        EXPECT_TRUE(reply.ok) << reply.value.dump();
        return reply.value.is_string() ? reply.value.get<std::string>() : "";
    }

    // A chunk as the page's bridge sends it: the bytes as the call's byte body.
    runtime::Reply append(std::string const& id, std::string const& base64)
    {
        // The bytes travel beside the payload, and `bytesKey` names the argument they stand for,
        // here `chunk`. The id goes through Json so that it is quoted and escaped.
        return m_app.driver().invoke_text("main", R"("cmd":"append_download_chunk","payload":{"downloadId":)" + Json(id).dump()
                + R"(},"bytes":")" + base64 + R"(","bytesKey":"chunk")");
    }

    // `total` is the size the page announces; the call fails unless it equals the number of bytes
    // written.
    runtime::Reply finalize(std::string const& id, std::uint64_t total, std::string const& name = "report.pdf")
    {
        return call("finalize_chunked_download", { { "downloadId", id }, { "filename", name }, { "totalBytes", total } });
    }

    TestApp m_app { [](runtime::Builder& builder) {
        builder.invoke_handler(velk::invoke_handler);
        builder.downloads(std::make_shared<downloads::EngineDownloads>());
    } };
};

TEST_F(DownloadsTest, AChunkedDownloadIsNamedOnlyWhenComplete)
{
    // Takes the wanted name beforehand, so the download has to end under another.
    testsupport::write_text(folder() / "report.pdf", "older");
    auto id = init("report.pdf");
    ASSERT_EQ(id.size(), 36u);
    // The part file bears the wanted name although it is taken. A free name is looked for at the
    // end, which is why the events below say report.pdf at the start and report (2).pdf on
    // completion.
    EXPECT_EQ(files(), (std::vector<std::string> { ".report.pdf.velk-qv.part", "report.pdf" }));
    // The two chunks are six and five bytes long, together the 11 announced below.
    EXPECT_EQ(append(id, "aGVsbG8g").value, Json(nullptr));
    EXPECT_EQ(append(id, "d29ybGQ=").value, Json(nullptr));
    // The name the page proposes at the end does not rename the file.
    EXPECT_EQ(finalize(id, 11, "other.pdf").value, id);
    EXPECT_EQ(files(), (std::vector<std::string> { "report (2).pdf", "report.pdf" }));
    EXPECT_EQ(testsupport::read_text(folder() / "report (2).pdf"), "hello world");
    EXPECT_EQ(testsupport::read_text(folder() / "report.pdf"), "older");
    EXPECT_EQ(events(), (std::vector<std::string> {
        R"(download_started {"filename":"report.pdf","id":")" + id + R"("})",
        R"(download_completed {"id":")" + id + R"(","filename":"report (2).pdf","downloaded":11,"total":11,"status":"completed"})",
    }));
    // Finishing a download forgets its id, so a second call fails just as it would for an id that
    // never existed.
    auto again = finalize(id, 11);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, "Download not found: " + id);
}

TEST_F(DownloadsTest, AnUnfinishedDownloadLeavesNoFile)
{
    // Each row ends an open download of 11 bytes in its own way; `end` takes the fixture so that
    // the lambdas can use its helpers without capturing.
    struct Case {
        char const* name;
        std::function<runtime::Reply(DownloadsTest&, std::string const&)> end;
        bool ok;
        char const* reply;
    } const cases[] = {
        { "cancelled", [](DownloadsTest& t, std::string const& id) { return t.call("cancel_chunked_download", { { "downloadId", id } }); },
            true, "null" },
        { "fewer bytes than announced", [](DownloadsTest& t, std::string const& id) { return t.finalize(id, 12); }, false,
            R"("Download incomplete: 11 bytes were written but 12 were announced")" },
        { "more bytes than announced", [](DownloadsTest& t, std::string const& id) { return t.finalize(id, 3); }, false,
            R"("Download incomplete: 11 bytes were written but 3 were announced")" },
        { "its page went away", [](DownloadsTest& t, std::string const&) {
             // No command ends this one: advancing the clock by the idle limit sets off the timer,
             // and the reply is made up to fit the table.
             t.m_app.driver().advance(downloads::limits().idle);
             return runtime::Reply { true, nullptr };
         }, true, "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = init("half.bin");
        ASSERT_TRUE(append(id, "aGVsbG8gd29ybGQ=").ok);
        auto reply = c.end(*this, id);
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value, Json::parse(c.reply));
        EXPECT_EQ(files(), std::vector<std::string> {});
        // Even a finalize that failed on its total has used up the download: the right total, 11,
        // comes too late.
        EXPECT_FALSE(finalize(id, 11).ok);
    }
    EXPECT_EQ(std::ranges::count_if(events(), [](auto const& e) { return e.starts_with("download_completed"); }), 0);
}

TEST_F(DownloadsTest, UnknownIdsFailAndCancelsAreLogged)
{
    auto id = init("a.bin");
    auto missing = append("nope", "AA==");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "Download not found: nope");
    // Cancelling an unknown id answers like a successful cancel, so a page may cancel twice
    // without an error; the difference shows in the log alone. Appending to an unknown id does
    // fail.
    EXPECT_EQ(call("cancel_chunked_download", { { "downloadId", "nope" } }).value, Json(nullptr));
    EXPECT_EQ(call("cancel_chunked_download", { { "downloadId", id } }).value, Json(nullptr));
    auto lines = log_lines();
    EXPECT_EQ(std::ranges::count(lines, "[app_lib::download_manager][WARN] Attempted to cancel non-existent download: nope"), 1);
    EXPECT_EQ(std::ranges::count(lines, "[app_lib::download_manager][INFO] Cleaned up incomplete download: " + id), 1);
}

TEST_F(DownloadsTest, AFileThatCannotBeCreatedAnnouncesNothing)
{
    m_app.system().fail("known_folder:Downloads", "no such folder");
    EXPECT_EQ(call("init_chunked_download", { { "filename", "a.txt" } }).value, "Could not determine downloads directory");
    // The start is announced once the part file exists, so a folder that cannot be found leaves no
    // event behind.
    EXPECT_EQ(events(), std::vector<std::string> {});
}

TEST_F(DownloadsTest, AMissingFolderIsCreatedAndLinksAreNeverFollowed)
{
    std::filesystem::remove_all(folder());
    auto id = init("a.txt");
    ASSERT_TRUE(std::filesystem::is_directory(folder()));
    call("cancel_chunked_download", { { "downloadId", id } });
    // A link planted under the part file's name is not written through.
    std::filesystem::create_symlink(m_app.root() / "elsewhere", folder() / ".b.txt.velk-qv.part");
    // The planted link makes the first part name taken, even though its target does not exist, so
    // the part file is numbered instead. Had the link been followed, "elsewhere" would have been
    // created.
    auto second = init("b.txt");
    EXPECT_EQ(files(), (std::vector<std::string> { ".b (2).txt.velk-qv.part", ".b.txt.velk-qv.part" }));
    EXPECT_FALSE(std::filesystem::exists(m_app.root() / "elsewhere"));
    // A total of zero is complete without a single chunk and gives an empty file. Its final name
    // is b.txt, as the number of the part file does not carry over.
    EXPECT_EQ(finalize(second, 0).value, second);
    EXPECT_TRUE(std::filesystem::exists(folder() / "b.txt"));
}

TEST_F(DownloadsTest, OneShotDownloadsComeOnlyFromTheShellAndAreCapped)
{
    // The data is a list of byte values, 104 and 105 being "hi". The name goes through the same
    // cleaning as that of a chunked download: "../hi.txt" becomes "__hi.txt".
    auto saved = call("save_download", { { "data", { 104, 105 } }, { "filename", "../hi.txt" } });
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_EQ(testsupport::read_text(folder() / "__hi.txt"), "hi");
    auto empty = call("save_download", { { "data", Json::array() }, { "filename", "empty" } });
    ASSERT_TRUE(empty.ok);
    // A one-shot download reports its completion alone, with no start before it, and an empty one
    // is reported like any other.
    EXPECT_EQ(events(), (std::vector<std::string> {
        R"(download_completed {"id":")" + saved.value.get<std::string>() + R"(","filename":"__hi.txt","downloaded":2,"total":2,"status":"completed"})",
        R"(download_completed {"id":")" + empty.value.get<std::string>() + R"(","filename":"empty","downloaded":0,"total":0,"status":"completed"})",
    }));

    // One byte over the limit. The message counts in whole megabytes, so it gives the same 100 MB
    // for the size and for the limit.
    std::vector<std::uint8_t> big(downloads::max_one_shot_bytes + 1);
    auto too_big = downloads::save_download(m_app.app(), big, "big.bin");
    EXPECT_EQ(too_big.error(), "File too large to save in one piece: 100 MB (at most 100 MB)");
    // Now exactly the limit, which is still accepted.
    big.pop_back();
    EXPECT_TRUE(downloads::save_download(m_app.app(), big, "big.bin").has_value());
    EXPECT_EQ(std::filesystem::file_size(folder() / "big.bin"), downloads::max_one_shot_bytes);

    ASSERT_TRUE(m_app.app().add_child_webview("main", { .label = "tab_1", .url = "https://crm.velk.example/" }));
    // The same command sent from a tab is refused, and the check after it makes sure that nothing
    // was written before the refusal.
    auto from_tab = m_app.driver().invoke("tab_1", "save_download", { { "data", { 1 } }, { "filename", "x" } });
    EXPECT_FALSE(from_tab.ok);
    EXPECT_FALSE(std::filesystem::exists(folder() / "x"));
}

// Downloads the engine starts itself take the same road as the page's own.
TEST_F(DownloadsTest, EngineDownloadsAreNamedOnlyWhenComplete)
{
    m_app.driver().listen("main", "download-failed");
    ASSERT_TRUE(m_app.app().add_child_webview("main", { .label = "tab_1", .url = "https://crm.velk.example/" }));
    testsupport::write_text(folder() / "offer.pdf", "older");

    // Gives back the path the engine was told to write to, not the final one: a hidden file in the
    // download folder itself. By the time the call returns, the finished file already bears its
    // cleaned name.
    auto given = m_app.driver().engine_download("tab_1", "https://crm.velk.example/get?id=1", "../offer.pdf", "attached");
    ASSERT_TRUE(given.has_value()) << given.error();
    EXPECT_EQ(given->parent_path(), folder());
    EXPECT_TRUE(given->filename().string().starts_with("."));
    EXPECT_EQ(files(), (std::vector<std::string> { "__offer.pdf", "offer.pdf" }));
    EXPECT_EQ(testsupport::read_text(folder() / "__offer.pdf"), "attached");
    // Without a name from the server the address names it.
    ASSERT_TRUE(m_app.driver().engine_download("tab_1", "https://crm.velk.example/files/offer.pdf?x=1#top", "", "again"));
    // The name is the last part of the address without its query and fragment, offer.pdf. That one
    // is taken by the older file, hence the number.
    EXPECT_EQ(testsupport::read_text(folder() / "offer (2).pdf"), "again");

    auto received = events();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_TRUE(received[0].starts_with(R"(download_started {"filename":"__offer.pdf","id":")")) << received[0];
    EXPECT_TRUE(received[1].starts_with("download_completed")) << received[1];
    EXPECT_NE(received[1].find(R"("filename":"__offer.pdf","downloaded":8,"total":8,"status":"completed")"), std::string::npos);
    EXPECT_NE(received[3].find(R"("filename":"offer (2).pdf","downloaded":5,"total":5)"), std::string::npos);
    // Event names hold no space, so everything after the first one is the payload.
    auto payload = [&](std::size_t at) { return Json::parse(received[at].substr(received[at].find(' ') + 1)); };
    // The id is what lets the page match a completion to its start, as the name may change in
    // between.
    EXPECT_EQ(payload(0)["id"], payload(1)["id"]);
}

TEST_F(DownloadsTest, AFailedEngineDownloadLeavesNoFileAndIsReported)
{
    m_app.driver().listen("main", "download-failed");
    ASSERT_TRUE(m_app.app().add_child_webview("main", { .label = "tab_1", .url = "https://crm.velk.example/" }));
    // The last argument makes the transfer break off after it has begun. The call still gives a
    // path, for the engine was allowed to start.
    ASSERT_TRUE(m_app.driver().engine_download("tab_1", "https://crm.velk.example/big.zip", "big.zip", "0123456789",
        "Connection reset"));
    EXPECT_EQ(files(), std::vector<std::string> {});

    m_app.system().fail("known_folder:Downloads", "no such folder");
    // Here the refusal comes before the engine may start, so the page hears of the failure without
    // a start before it. That makes three events for two downloads.
    auto refused = m_app.driver().engine_download("tab_1", "https://crm.velk.example/b.zip", "b.zip", "x");
    EXPECT_FALSE(refused.has_value());

    auto received = events();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_TRUE(received[0].starts_with("download_started"));
    EXPECT_EQ(received[1], R"(download-failed {"url":"https://crm.velk.example/big.zip","error":"Download failed: Connection reset"})");
    EXPECT_EQ(received[2], R"(download-failed {"url":"https://crm.velk.example/b.zip","error":"Could not determine downloads directory"})");
    // The notifications go out on the task pool, each on its own: in either order.
    ASSERT_TRUE(testsupport::eventually([&] { return m_app.system().notifications().size() == 2; }));
    auto shown = m_app.system().notifications();
    // Looked up by its text, because the two notifications have no fixed order.
    auto reset = std::ranges::find_if(shown, [](auto const& n) { return n.body == "Download failed: Connection reset"; });
    ASSERT_NE(reset, shown.end());
    EXPECT_EQ(reset->title, "Downloaden mislukt");
}

// A download belongs to the web view that opened it: another page that learns its id can
// neither write into it nor end it.
TEST_F(DownloadsTest, OnlyThePageThatOpenedADownloadReachesIt)
{
    for (auto const* label : { "tab_1", "tab_2" })
        ASSERT_TRUE(m_app.app().add_child_webview("main", { .label = label, .url = "https://app.velk.example/" }));
    auto opened = m_app.driver().invoke("tab_1", "init_chunked_download", { { "filename", "mine.txt" } });
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    auto id = opened.value.get<std::string>();
    // The same text as for an id that does not exist, so a page cannot tell from the answer
    // whether another page's download is there.
    auto const not_found = Json("Download not found: " + id);
    auto from = [&](char const* page, std::string const& command, Json args) {
        args["downloadId"] = id;
        return m_app.driver().invoke(page, command, std::move(args));
    };
    EXPECT_EQ(from("tab_2", "append_download_chunk", { { "chunk", { 1, 2 } } }).value, not_found);
    EXPECT_EQ(from("tab_2", "finalize_chunked_download", { { "filename", "x" }, { "totalBytes", 0 } }).value, not_found);
    // The cancel answers null, as it does for an unknown id, but the part file checked below is
    // still there.
    EXPECT_EQ(from("tab_2", "cancel_chunked_download", Json::object()).value, Json(nullptr));
    // The shell's own page has no special right to a tab's download.
    EXPECT_EQ(from("main", "append_download_chunk", { { "chunk", { 1, 2 } } }).value, not_found);
    EXPECT_EQ(files(), std::vector<std::string> { ".mine.txt.velk-qv.part" });

    // The owner's calls still work after the refused ones. The chunk comes as a list of numbers
    // here, so the command takes that form as well as the byte body.
    EXPECT_EQ(from("tab_1", "append_download_chunk", { { "chunk", { 104, 105 } } }).value, Json(nullptr));
    EXPECT_EQ(from("tab_1", "finalize_chunked_download", { { "filename", "mine.txt" }, { "totalBytes", 2 } }).value, id);
    EXPECT_EQ(testsupport::read_text(folder() / "mine.txt"), "hi");
}

// Each open download holds a file: a page cannot open them until the process runs out.
TEST_F(DownloadsTest, APageHoldsOnlyAFewDownloadsOpenAndTheProgramAFewMore)
{
    auto const limits = downloads::limits();
    std::vector<std::string> ids;
    // Asks for more than the limit for all pages, from a single page, so the smaller limit per
    // page is the one that stops it.
    for (std::size_t i = 0; i < limits.in_all + 5; ++i) {
        auto reply = call("init_chunked_download", { { "filename", "many-" + std::to_string(i) + ".bin" } });
        if (reply.ok)
            ids.push_back(reply.value.get<std::string>());
        else
            EXPECT_EQ(reply.value, "Too many downloads in progress from this page (at most " + std::to_string(limits.per_page) + ")");
    }
    EXPECT_EQ(ids.size(), limits.per_page);
    EXPECT_EQ(files().size(), limits.per_page);
    // In all: the shell's page opens downloads for pages that are not counted separately.
    auto narrowed = limits;
    // Raised above the limit for all pages, so that the latter is reached first and its own
    // message appears.
    narrowed.per_page = limits.in_all + 10;
    // The limits are not part of the fixture and would stay narrowed for later tests. The loop
    // below uses EXPECT, which does not return, so the line that puts them back is reached.
    downloads::set_limits(narrowed);
    // Counts on from the downloads still open and goes two past the limit, so two calls are
    // refused.
    for (std::size_t i = ids.size(); i < limits.in_all + 2; ++i) {
        auto reply = call("init_chunked_download", { { "filename", "many-" + std::to_string(i) + ".bin" } });
        if (reply.ok)
            ids.push_back(reply.value.get<std::string>());
        else
            EXPECT_EQ(reply.value, "Too many downloads in progress (at most " + std::to_string(limits.in_all) + ")");
    }
    downloads::set_limits(limits);
    EXPECT_EQ(ids.size(), limits.in_all);
    for (auto const& id : ids)
        call("cancel_chunked_download", { { "downloadId", id } });
    EXPECT_EQ(files(), std::vector<std::string> {});
    // Cancelling gave the places back; a count that merely grew would refuse this one.
    auto again = init("again.bin");
    EXPECT_EQ(call("cancel_chunked_download", { { "downloadId", again } }).value, Json(nullptr));
}

// A download whose page went away mid-stream is cancelled once it has received nothing for
// the idle limit, on the loop's timer; what it received keeps it alive.
TEST_F(DownloadsTest, AnIdleDownloadIsCancelledAndItsPartFileDeleted)
{
    using namespace std::chrono_literals;
    auto const idle = downloads::limits().idle;
    auto id = init("slow.bin");
    // One second short of the limit, twice, with a chunk in between: the download is then almost
    // two idle limits old but has waited less than one, so it must still be open.
    m_app.driver().advance(idle - 1s);
    ASSERT_TRUE(append(id, "aGVsbG8=").ok);
    m_app.driver().advance(idle - 1s);
    EXPECT_EQ(files(), std::vector<std::string> { ".slow.bin.velk-qv.part" });
    ASSERT_TRUE(append(id, "aGVsbG8=").ok);
    // Exactly the limit since the last chunk, which is already enough to cancel.
    m_app.driver().advance(idle);
    EXPECT_EQ(files(), std::vector<std::string> {});
    EXPECT_EQ(finalize(id, 10).value, "Download not found: " + id);
    auto lines = log_lines();
    EXPECT_EQ(std::ranges::count(lines, "[app_lib::download_manager][WARN] Download " + id + " received nothing for "
                  + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idle).count()) + " s and was cancelled"),
        1);
    EXPECT_EQ(std::ranges::count(lines, "[app_lib::download_manager][INFO] Cleaned up incomplete download: " + id), 1);
    // A download that ends in time leaves no timer that acts on it.
    auto done = init("quick.bin");
    ASSERT_TRUE(append(done, "aGk=").ok);
    EXPECT_EQ(finalize(done, 2, "quick.bin").value, done);
    // Well past the time at which a timer left over from the finished download would have gone
    // off.
    m_app.driver().advance(2 * idle);
    EXPECT_EQ(files(), std::vector<std::string> { "quick.bin" });
}

TEST_F(DownloadsTest, ADownloadNeverFillsTheDisk)
{
    auto id = init("huge.bin");
    ASSERT_TRUE(append(id, "aGVsbG8=").ok);
    auto const limits = downloads::limits();
    auto narrowed = limits;
    // Two to the power 60 bytes, more than a disk here has free. Divided by the 1048576 bytes of a
    // megabyte this is the 1099511627776 MB in the message.
    narrowed.free_space_reserve = std::uint64_t { 1 } << 60;
    downloads::set_limits(narrowed);
    auto refused = append(id, "aGVsbG8=");
    // Put back before the checks, so the wide reserve does not reach later tests whatever the
    // outcome.
    downloads::set_limits(limits);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Failed to write chunk: not enough free space in the download folder (1099511627776 MB are kept free)");
    EXPECT_EQ(files(), std::vector<std::string> {});
    // Five bytes did arrive and would match this total, but the refused chunk ended the whole
    // download and removed its part file.
    EXPECT_EQ(finalize(id, 5).value, "Download not found: " + id);
}

// What an earlier run left mid-download goes at start; nothing else in the folder does.
TEST_F(DownloadsTest, PartFilesOfAnEarlierRunAreRemovedAtStart)
{
    // These two have the full form of a part file's name: a dot, a name, then the suffix. They are
    // the two that the log line at the end counts.
    testsupport::write_text(folder() / ".report.pdf.velk-qv.part", "half");
    testsupport::write_text(folder() / ".x (2).bin.velk-qv.part", "half");
    // Another program's partial download, hidden or not.
    testsupport::write_text(folder() / ".film.mkv.part", "another program's");
    // Near misses that must stay: no leading dot here, and in the two after it nothing between the
    // dot and the suffix, which no cleaned name could give.
    testsupport::write_text(folder() / "report.pdf.velk-qv.part", "the user's");
    testsupport::write_text(folder() / "..velk-qv.part", "the user's");
    testsupport::write_text(folder() / ".velk-qv.part", "the user's");
    testsupport::write_text(folder() / ".config", "the user's");
    // The name fits but it is a folder, and the next one is a link. Just regular files are
    // removed, and a link is left alone together with its target.
    std::filesystem::create_directory(folder() / ".folder.velk-qv.part");
    testsupport::write_text(m_app.root() / "target", "elsewhere");
    std::filesystem::create_symlink(m_app.root() / "target", folder() / ".link.velk-qv.part");
    downloads::remove_leftover_part_files(m_app.app());
    EXPECT_EQ(files(),
        (std::vector<std::string> { "..velk-qv.part", ".config", ".film.mkv.part", ".folder.velk-qv.part",
            ".link.velk-qv.part", ".velk-qv.part", "report.pdf.velk-qv.part" }));
    EXPECT_TRUE(std::filesystem::exists(m_app.root() / "target"));
    EXPECT_EQ(std::ranges::count(log_lines(), "[app_lib::download_manager][INFO] Removed 2 unfinished downloads left by an earlier run"), 1);
}

// The engine writes an intermediate file named after the one it is given: a long name from
// the server still lands, under the name the page's own downloads would give it.
TEST_F(DownloadsTest, AnEngineDownloadWithALongNameLandsUnderTheSameSafeName)
{
    ASSERT_TRUE(m_app.app().add_child_webview("main", { .label = "tab_1", .url = "https://crm.velk.example/" }));
    // The part file adds a dot and a suffix of 13 bytes to the name. With 240 that makes 254 and
    // fits in 255; with 250 it makes 264, so the part name must be shortened while the final name
    // stays whole; 300 is too long in itself and is cut.
    for (std::size_t length : { 240u, 250u, 300u }) {
        SCOPED_TRACE(length);
        auto const proposed = std::string(length - 4, 'n') + ".pdf";
        auto const expected = downloads::sanitize_filename(proposed);
        auto given = m_app.driver().engine_download("tab_1", "https://crm.velk.example/long", proposed, "body");
        ASSERT_TRUE(given.has_value()) << given.error();
        EXPECT_EQ(testsupport::read_text(folder() / expected), "body");
        std::filesystem::remove(folder() / expected);
    }
    for (auto const& event : events())
        EXPECT_FALSE(event.starts_with("download-failed")) << event;
}

TEST_F(DownloadsTest, TheFolderOpensInTheFileManager)
{
    EXPECT_EQ(call("open_downloads_folder", Json::object()).value, Json(nullptr));
    m_app.system().fail("open_path", "no file manager");
    auto failed = call("open_downloads_folder", Json::object());
    EXPECT_FALSE(failed.ok);
    // The first half of the text is the command's own, and what the system reported follows the
    // colon.
    EXPECT_EQ(failed.value, "Failed to open downloads folder: no file manager");
}

// The notification service answers over the session bus; a download's failure is reported
// on the main thread, which must not wait for that answer.
TEST(DownloadFailed, TheMainLoopKeepsTurningWhileTheNotificationServiceHoldsItsAnswer)
{
    testsupport::PrivateSession session;
    // Four files carry the signals between the test and the service: the service writes ready,
    // received and answered, and the test creates release.
    auto const received = session.path("received"), release = session.path("release");
    auto const answered = session.path("answered"), ready = session.path("ready");
    session.start({ "/usr/bin/python3", VELK_HELD_NOTIFICATIONS, received.string(), release.string(), answered.string(), ready.string() });
    // A call made before the service is on the bus would not reach it, so the test waits for its
    // sign first.
    ASSERT_TRUE(testsupport::eventually([&] { return std::filesystem::exists(ready); }));
    testsupport::ScopedEnv env;
    for (auto const& variable : session.env()) {
        // The first equals sign ends the name; a bus address has more of them in its value. PATH
        // is left as the test has it.
        auto equals = variable.find('=');
        if (variable.substr(0, equals) != "PATH")
            env.set(variable.substr(0, equals), variable.substr(equals + 1));
    }
    // Built after the variables are set, so that the real Linux system finds the private bus and
    // not the user's own.
    TestApp test([](runtime::Builder& builder) {
        builder.system(runtime::make_linux_system("nl.velk.test", "Velk Test"));
        builder.invoke_handler(velk::invoke_handler);
        builder.setup([](runtime::App const& app) -> runtime::Result<> {
            // Reporting a failure looks up whether notifications are switched on, so the state has
            // to be there, as it is in the program.
            app.manage(std::make_shared<velk::ConfigState>(velk::default_config()));
            return {};
        });
    });
    ASSERT_TRUE(runtime::log::set_file_target({ test.root() / "logs", "test", 0 }).has_value());
    auto failures = [] {
        return std::ranges::count_if(log_lines(), [](std::string const& line) {
            return line.find("Failed to show download error notification") != std::string::npos;
        });
    };

    auto reply = test.driver().invoke("main", "emit_download_failed",
        { { "url", "https://crm.velk.example/f.pdf" }, { "error", "Download failed: 404 Not Found" } });
    EXPECT_EQ(reply.value, Json(nullptr));
    // From here the service has the call and holds its answer back, which is the situation the
    // test is about.
    ASSERT_TRUE(testsupport::eventually([&] { return testsupport::read_text(received) == "Downloaden mislukt\n"; }));
    // The answer is still held, and the main thread runs what comes next all the same; had
    // it waited on the bus, its call would have timed out first.
    test.driver().wait_idle();
    EXPECT_EQ(testsupport::read_text(answered), "");
    EXPECT_EQ(failures(), 0);

    // The file's appearance lets the service answer. A call that had been given up in the meantime
    // would show as a failure in the log.
    testsupport::write_text(release, "");
    ASSERT_TRUE(testsupport::eventually([&] { return testsupport::read_text(answered) == "Downloaden mislukt\n"; }));
    EXPECT_EQ(failures(), 0);
}

// A failed download as the page reports it: the notification first, then the banner's event.
TEST(DownloadFailed, NotifiesUnlessSwitchedOffAndTellsTheInterface)
{
    // `shown` counts the notifications that came through, `reply` is the command's answer and
    // `event` says whether the page is told. A refused or switched-off notification does not stop
    // the event; a missing main window does, though the notification has gone out by then.
    struct Case {
        char const* name;
        bool notifications;
        char const* service_failure; // empty: the service shows it
        bool main_window;
        std::size_t shown;
        Json reply;
        bool event;
    } const cases[] = {
        { "shown", true, "", true, 1, nullptr, true },
        { "switched off", false, "", true, 0, nullptr, true },
        { "service refuses", true, "no service", true, 0, nullptr, true },
        { "no main window", true, "", false, 1, "Main window not found", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = velk::default_config();
        config.notifications_enabled = c.notifications;
        // Without "main" the program has only another window.
        auto context = testsupport::test_context();
        // Renames the only window in the last row, so the command has a caller but finds no main
        // window.
        auto const caller = c.main_window ? "main" : "other";
        context.windows[0].label = caller;
        TestApp test([&](runtime::Builder& builder) {
            // One worker runs the pool's tasks in turn: a task spawned after the notification's
            // ends after it.
            builder.task_workers(1);
            builder.invoke_handler(velk::invoke_handler);
            builder.setup([config](runtime::App const& app) -> runtime::Result<> {
                app.manage(std::make_shared<velk::ConfigState>(config));
                return {};
            });
        }, context);
        ASSERT_TRUE(runtime::log::set_file_target({ test.root() / "logs", "test", 0 }).has_value());
        test.driver().listen(caller, "download-failed");
        // Tests the first character: an empty text means the service is not made to fail.
        if (*c.service_failure)
            test.system().fail("show_notification", c.service_failure);

        auto reply = test.driver().invoke(caller, "emit_download_failed",
            { { "url", "https://crm.velk.example/f.pdf" }, { "error", "Download failed: 404 Not Found" } });
        EXPECT_EQ(reply.value, c.reply);
        // With one worker this task runs after the notification's, so once the promise is kept the
        // notification has been shown or refused, and the counts below are final.
        std::promise<void> notified;
        test.app().spawn([&] { notified.set_value(); });
        notified.get_future().wait();
        auto shown = test.system().notifications();
        // Fatal, as the first entry is read below.
        ASSERT_EQ(shown.size(), c.shown);
        if (c.shown) {
            EXPECT_EQ(shown[0].title, "Downloaden mislukt");
            EXPECT_EQ(shown[0].body, "Download failed: 404 Not Found");
        }
        auto lines = log_lines();
        EXPECT_EQ(std::ranges::count(lines,
                      "[app_lib::navigation][WARN] Failed to show download error notification: Failed to show notification: no service"),
            *c.service_failure ? 1 : 0);
        // The event comes by the loop and not by the task pool, so waiting for the worker is not
        // enough.
        test.driver().wait_idle();
        auto const received = test.driver().webview(caller)->events;
        ASSERT_EQ(received.size(), c.event ? 1u : 0u);
        if (!c.event)
            continue;
        EXPECT_EQ(received[0].event, "download-failed");
        // Compared as text, so the order of the keys counts as well as their values.
        EXPECT_EQ(received[0].payload.dump(), R"({"url":"https://crm.velk.example/f.pdf","error":"Download failed: 404 Not Found"})");
    }
}

} // namespace
