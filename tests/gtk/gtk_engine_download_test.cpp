// Downloads the engine starts itself, in a real engine: an attachment opened in a tab's
// top frame lands in the download folder under the program's name for it, through a part
// file that is gone afterwards.

#include "tab_pages.hpp"

#include "download_manager/engine_downloads.hpp"

#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace gtktest {
namespace {

std::vector<std::string> names_in(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

std::string contents(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GtkEngineDownload, AnAttachmentLandsUnderTheProgramsNameThroughAPartFile)
{
    auto& session = Session::get();
    session.take_downloads(std::make_shared<velk::downloads::EngineDownloads>());
    auto const origin = session.https_origin();
    auto folder = *session.app().system().known_folder(runtime::KnownFolder::Downloads);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "offer.txt") << "older";

    session.add_https_file("/engine/page.html", "<!doctype html><title>page</title><p>page</p>");
    std::string const body(300'000, 'x');
    session.add_https_file("/engine/get", body,
        { { "headers", { { "Content-Type", "application/octet-stream" }, { "Content-Disposition", "attachment; filename=\"offer.txt\"" } } } });
    session.add_https_file("/engine/again", "second",
        { { "headers", { { "Content-Type", "text/plain" }, { "Content-Disposition", "attachment; filename=\"offer.txt\"" } } } });

    auto navigations = std::make_shared<Navigations>();
    auto tab = open_tab({ .id = "tab_engine_download", .url = origin + "/engine/page.html", .visible = true,
                            .allowed_prefixes = { origin } },
        navigations);
    ASSERT_TRUE(tab) << tab.error();
    // The page there before the download's navigation: the tab's address is the one asked
    // for while its load is still under way, so only the tab script's call once the page
    // has rendered tells.
    ASSERT_TRUE(PageCalls::get().wait_for("tab_engine_download", "show_webview"));
    ASSERT_EQ(tab->url(), runtime::Result<std::string>(origin + "/engine/page.html"));

    ASSERT_TRUE(tab->navigate(origin + "/engine/get"));
    EXPECT_TRUE(session.wait_until([&] { return contents(folder / "offer (2).txt") == body; }, 30s));
    ASSERT_TRUE(tab->navigate(origin + "/engine/again"));
    EXPECT_TRUE(session.wait_until([&] { return contents(folder / "offer (3).txt") == "second"; }, 30s));
    // Nothing hidden is left: the part files became the named ones.
    EXPECT_TRUE(session.wait_until([&] { return names_in(folder).size() == 3; }, 10s));
    EXPECT_EQ(names_in(folder), (std::vector<std::string> { "offer (2).txt", "offer (3).txt", "offer.txt" }));
    EXPECT_EQ(contents(folder / "offer.txt"), "older");
    (void)tab->close();
    session.take_downloads(nullptr);
}

} // namespace
} // namespace gtktest
