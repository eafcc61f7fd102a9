/*
 * Builds asset tables from files in temporary folders and checks what the asset server answers for
 * a request: status, body, content type and policy header. A Served writes its files, builds the
 * table and keeps a view of it, and get() sends a request through that view. Many tests share the
 * one table from program_like(), which has no index.html at its root, so the test of that last
 * fallback builds a table of its own. The rules for content types, page policies and percent
 * decoding are also tested directly, without a table.
 */
#include "asset_table/builder.hpp"
#include "asset_table/csp_hashes.hpp"

#include "manifest/asset_content_type.hpp"
#include "manifest/asset_csp.hpp"
#include "manifest/asset_handler.hpp"
#include "manifest/asset_text.hpp"

#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>

using namespace velk;

namespace {

std::string const origin = "app://localhost";
// The trailing ";" is deliberate input: the served header is expected without it.
std::string const policy = "default-src 'self' https://test.example:401; script-src 'self' 'unsafe-inline' "
                           "'unsafe-eval'; connect-src https://test.example:401;";
// The script is kept apart from the page so that a test can hash exactly the bytes between the
// tags. The newlines at both ends count, since a changed byte gives another hash.
std::string const inline_script = "\n  window.start();\n";
std::string const page = "<!doctype html>\n<html lang=\"en\"><body><div style=\"display: contents\"><script>"
    + inline_script + "</script></div></body></html>\n";
std::string const svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>";

// Binary mode keeps the bytes as given; on Windows, text mode would write "\r\n" for "\n" and
// change both bodies and hashes. The stream is a temporary, so the file is closed and flushed when
// the statement ends, before a table is built from it.
void write_file(std::filesystem::path const& root, std::string const& relative, std::string const& content)
{
    auto const path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A built table that lives for the test: the folder, the owned data and its view.
struct Served {
    // Members are destroyed in reverse order, so the view goes before the data it was made from,
    // and the folder goes last. Keep this order when adding members.
    testsupport::TempDir dir;
    std::unique_ptr<asset_tool::BuiltTable> built;
    std::unique_ptr<asset_tool::TableView> view;

    explicit Served(std::vector<std::pair<std::string, std::string>> const& files)
    {
        for (auto const& [path, content] : files)
            write_file(dir.path(), path, content);
        auto result = asset_tool::build_asset_table(dir.path());
        // A constructor can't return an error and ASSERT can't be used in one, so a failed build
        // is thrown and GoogleTest reports it as a failure of the running test.
        if (!result)
            throw std::runtime_error(result.error());
        built = std::make_unique<asset_tool::BuiltTable>(std::move(*result));
        // The view is made from the table in its final place on the heap, so this has to come
        // after the move into built.
        view = std::make_unique<asset_tool::TableView>(*built);
    }

    // Leaving out the policy uses the shared one, while passing nullopt asks for a server without
    // a policy.
    runtime::AssetResponse get(std::string const& request, std::optional<std::string> csp = policy) const
    {
        manifest::AssetServerConfig config { origin, std::move(csp) };
        // The number source is fixed at 42, so responses don't vary between runs.
        return manifest::serve_asset(view->table(), config, request, [] { return std::uint64_t(42); });
    }
};

// Shaped like the program's build: the six route pages, no index.html.
Served const& program_like()
{
    // Built on the first call and then shared by the tests, which can only read it. Contents with
    // zero bytes are given with their length, because a plain C string would end at the first
    // zero: "wOFF" and four more bytes make 8. "README" has no extension on purpose, for the
    // content type test.
    static Served const served({
        { "welcome.html", page },
        { "home.html", page },
        { "login.html", page },
        { "settings.html", page },
        { "updater.html", page },
        { "window.html", page },
        { "docs/index.html", page },
        { "_app/immutable/entry/start.Ab12Cd34.js", "export const start = 1;\n" },
        { "_app/immutable/entry/app.Ef56Gh78.js", "export const app = 2;\n" },
        { "_app/immutable/assets/0.Xy.css", "body{margin:0}\n" },
        { "_app/immutable/assets/icons.Qw.woff", std::string("wOFF\0\1\0\0", 8) },
        { "_app/immutable/assets/icons.Qw.woff2", std::string("wOF2\0\1\0\0", 8) },
        { "_app/version.json", "{\"version\":\"1\"}" },
        { "favicon.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) },
        { "assets/velk.svg", svg },
        { "nsisArt/headerImage.bmp", std::string("BM\x36\x10\0\0\0\0\0\0\x36\0\0\0", 14) },
        { "nsisArt/velk-qv.ico", std::string("\0\0\1\0\1\0", 6) },
        { "with space.txt", "plain words" },
        { "README", "plain words" },
        { "data.bin", "plain words" },
    });
    return served;
}

// The name is compared with its exact case and the first match wins. An absent header gives
// nullopt, which stays distinct from a header with an empty value.
std::optional<std::string> header(runtime::AssetResponse const& response, std::string const& name)
{
    for (auto const& [key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

} // namespace

TEST(AssetHandler, RoutesServeTheirPageThroughTheHtmlFallback)
{
    auto const& served = program_like();
    for (auto const* route : { "welcome", "login", "home", "window", "settings", "updater" }) {
        // Six forms of six routes give 36 requests. A trailing slash, a query, a fragment and the
        // full origin must all lead to the same page.
        for (auto const* form : { "/{}", "/{}/", "/{}?redirect=1", "/{}#top", "/{}/?a=b#c", "app://localhost/{}" }) {
            // The format string is only known at run time, so it needs fmt::runtime to get past
            // fmt's compile-time check.
            auto const request = fmt::format(fmt::runtime(form), route);
            SCOPED_TRACE(request);
            auto const response = served.get(request);
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, page);
            EXPECT_EQ(response.content_type, "text/html");
            // The allowed origin is the configured one, even when the request is a bare path.
            EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), origin);
        }
    }
}

TEST(AssetHandler, TriesThePathThenHtmlThenIndexHtml)
{
    auto const& served = program_like();
    struct Case {
        std::string request;
        std::string body;
    };
    // "/docs" matches neither "docs" nor "docs.html", so it ends at "docs/index.html". In
    // "/_app//./version.json" the empty and "." segments drop out. "%20" and "%2E" decode to a
    // space and a dot, which gives "with space.txt", and the query is cut off.
    Case const cases[] = {
        { "/welcome.html", page },
        { "/docs", page },                // docs/index.html
        { "/_app/version.json", "{\"version\":\"1\"}" },
        { "/_app//./version.json", "{\"version\":\"1\"}" },
        { "/with%20space.txt", "plain words" },
        { "/with%20space%2Etxt?x=%41", "plain words" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto const response = served.get(c.request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST(AssetHandler, FallsBackToIndexHtmlWhenTheTableHasOne)
{
    Served const served({ { "index.html", page }, { "app.js", "1;" } });
    struct Case {
        std::string request;
        std::string body;
    };
    // "/deep/route" has no file under any of the tried names, so it gets the root index.html.
    // "/app.js/" loses its trailing slash and finds the file itself, so the fallback doesn't hide
    // it.
    Case const cases[] = {
        { "/", page },
        { "", page },
        { "/deep/route", page },
        { "/app.js/", "1;" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto const response = served.get(c.request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST(AssetHandler, AnswersWhatIsNotInTheTableWith500AndTheText)
{
    auto const& served = program_like();
    struct Case {
        std::string request;
        std::string text;
    };
    // The message names the decoded path without its query: "%6Eope?q" becomes "nope". Byte FF
    // can't occur in UTF-8 and becomes the replacement character. ".." is kept and not resolved,
    // so "/../welcome.html" finds nothing although welcome.html is in the table. The last literal
    // is split before "byte" because "b" is a hex digit and would be read as part of the "\xbd"
    // escape.
    Case const cases[] = {
        { "/", "asset not found: index.html" },
        { "app://localhost/", "asset not found: index.html" },
        { "/nope/x.js", "asset not found: nope/x.js" },
        { "/%6Eope?q", "asset not found: nope" },
        { "/bad%FFbyte", "asset not found: bad\xef\xbf\xbd" "byte" },
        { "/../welcome.html", "asset not found: ../welcome.html" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto const response = served.get(c.request);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_EQ(response.body, c.text);
        // The error text is no page, so it carries no policy even though the server has one.
        EXPECT_FALSE(header(response, "Content-Security-Policy"));
    }
}

TEST(AssetHandler, ChoosesContentTypesBySignatureThenExtension)
{
    auto const& served = program_like();
    struct Case {
        std::string request;
        std::string type;
    };
    // "/home" has no extension in the request, yet it is HTML, because the type is judged from the
    // file that was found. "woff" and "woff2" share one type. A file without an extension and a
    // ".bin" file both come out as plain bytes.
    Case const cases[] = {
        { "/home", "text/html" },
        { "/_app/immutable/entry/app.Ef56Gh78.js", "text/javascript" },
        { "/_app/immutable/assets/0.Xy.css", "text/css" },
        { "/_app/immutable/assets/icons.Qw.woff", "application/font-woff" },
        { "/_app/immutable/assets/icons.Qw.woff2", "application/font-woff" },
        { "/_app/version.json", "application/json" },
        { "/favicon.png", "image/png" },
        { "/assets/velk.svg", "image/svg+xml" },
        { "/nsisArt/headerImage.bmp", "image/bmp" },
        { "/nsisArt/velk-qv.ico", "image/vnd.microsoft.icon" },
        { "/with%20space.txt", "text/plain" },
        { "/README", "application/octet-stream" },
        { "/data.bin", "application/octet-stream" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto const response = served.get(c.request);
        // A failed lookup answers with its own text type, so comparing types only makes sense
        // after a 200.
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, c.type);
    }
}

TEST(AssetHandler, ContentTypeRulesOnTheirOwn)
{
    struct Case {
        std::string_view path;
        std::string_view bytes;
        std::string_view type;
    };
    // The HTML signature ignores leading spaces and letter case. A tag name must end to count:
    // "<b>" is HTML, but "<bx" is not. The letters "BM" alone don't turn a text file into a
    // bitmap. The dot in "folder.d/file" belongs to the folder, so that file has no extension,
    // while an extension that isn't known falls back to HTML.
    Case const cases[] = {
        { "a.js", "  <HTML lang=en>", "text/html" },   // the signature wins over the extension
        { "a.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml" }, // never sniffed
        { "a.xml", "<?xml version=\"1.0\"?>", "text/xml" },
        { "a.styl", "x", "text/css" },
        { "a.mjs", "x", "text/javascript" },
        { "a.jsonld", "x", "application/ld+json" },
        { "a.unknown", "x", "text/html" },
        { "folder.d/file", "x", "application/octet-stream" },
        { "a.txt", "BM not a bitmap", "text/plain" },
        { "a.txt", "<b>bold</b>", "text/html" },
        { "a.txt", "<bx", "text/plain" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::string(c.bytes));
        EXPECT_EQ(manifest::asset_content_type(c.path, c.bytes), c.type);
    }
}

TEST(AssetHandler, PagesCarryThePolicyWithTheScriptHashesThenThePageHash)
{
    auto const& served = program_like();
    auto const response = served.get("/settings");
    auto const csp = header(response, "Content-Security-Policy");
    // The optional is dereferenced in the comparison, so a missing header must stop the test.
    ASSERT_TRUE(csp);

    // Walk order: the entry folder's files sorted, app before start.
    auto const app_hash = *asset_tool::sha256_source("export const app = 2;\n");
    auto const start_hash = *asset_tool::sha256_source("export const start = 1;\n");
    auto const page_hash = *asset_tool::sha256_source(inline_script);
    // The hashes go at the end of script-src, after the sources already there, separated by
    // spaces. The other directives are unchanged, and the final ";" is gone.
    EXPECT_EQ(*csp,
        "default-src 'self' https://test.example:401; script-src 'self' 'unsafe-inline' 'unsafe-eval' " + app_hash
            + " " + start_hash + " " + page_hash + "; connect-src https://test.example:401");
}

TEST(AssetHandler, NonPagesAndPolicyFreeConfigurationsCarryNoPolicy)
{
    auto const& served = program_like();
    EXPECT_FALSE(header(served.get("/_app/immutable/entry/start.Ab12Cd34.js"), "Content-Security-Policy"));
    EXPECT_FALSE(header(served.get("/favicon.png"), "Content-Security-Policy"));
    // The page is one that gets a policy in the other tests, so only the missing configuration can
    // explain the missing header.
    EXPECT_FALSE(header(served.get("/welcome", std::nullopt), "Content-Security-Policy"));
}

TEST(AssetHandler, NoncePlaceholdersBecomeFreshNoncesInPageAndPolicy)
{
    std::vector<manifest::CspSourceHash> const hashes {
        { manifest::CspHashKind::Script, "'sha256-s'" },
        { manifest::CspHashKind::Style, "'sha256-t'" },
    };
    // The source counts up from 7 and is captured by reference, so each number drawn is different
    // and can be predicted.
    std::uint64_t next = 7;
    auto const result = manifest::apply_page_policy("script-src 'self'; style-src 'self'; img-src *",
        "<script nonce=\"__VELK_SCRIPT_NONCE__\"></script><script nonce=\"__VELK_SCRIPT_NONCE__\"></script>"
        "<style nonce=\"__VELK_STYLE_NONCE__\"></style>",
        hashes, [&] { return next++; });
    // Each placeholder draws its own number, also when the same placeholder appears twice: the
    // scripts get 7 and 8, the style 9. Reusing one nonce for both scripts would fail here.
    EXPECT_EQ(result.page, "<script nonce=\"7\"></script><script nonce=\"8\"></script><style nonce=\"9\"></style>");
    // Nonces come before hashes in the directive of their kind, and img-src stays as it was
    // because it has neither.
    EXPECT_EQ(result.header,
        "script-src 'self' 'nonce-7' 'nonce-8' 'sha256-s'; style-src 'self' 'nonce-9' 'sha256-t'; img-src *");
}

TEST(AssetHandler, DirectivesWithoutNonceOrHashAreKept)
{
    // The input has an empty directive, repeated spaces and a trailing ";". Empty directives are
    // dropped and runs of spaces become one, even when nothing is added.
    auto const result = manifest::apply_page_policy(" default-src 'self' ;; style-src  a   b ;", "<p></p>", {},
        [] { return std::uint64_t(1); });
    EXPECT_EQ(result.header, "default-src 'self'; style-src a b");
    EXPECT_EQ(result.page, "<p></p>");
}

TEST(AssetHandler, PercentDecodingKeepsStrayPercentsAndRepairsUtf8)
{
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // "%zz" is no hex pair and "%4" is cut short, so both stay as text. In "%C3%28" only the lead
    // byte is replaced, because 28 is "(" and not a continuation byte; swallowing it would lose a
    // real character. The surrogate's three bytes are replaced one by one, giving three
    // replacement characters.
    Case const cases[] = {
        { "a%20b", "a b" },
        { "%e2%82%ac", "\xe2\x82\xac" },
        { "100%", "100%" },
        { "%zz%4", "%zz%4" },
        { "%C3", "\xef\xbf\xbd" },
        { "%C3%28", "\xef\xbf\xbd(" },
        { "%ED%A0%80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // a surrogate is no UTF-8
        { "%F0%9F%98%80", "\xf0\x9f\x98\x80" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(manifest::percent_decode(c.in), c.out);
    }
}

TEST(AssetHandler, TheResolverServesTheTable)
{
    auto const& served = program_like();
    // The table belongs to a static fixture, so it outlives the resolver made from it. No number
    // source is passed here, unlike the direct calls to serve_asset.
    auto const resolver = manifest::make_asset_resolver(served.view->table(), { origin, policy });
    auto const response = resolver("/login?x=1");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, page);
    auto const csp = header(response, "Content-Security-Policy");
    ASSERT_TRUE(csp);
    // Only the presence of the page's own hash is checked; the full header is compared in another
    // test.
    EXPECT_NE(csp->find(*asset_tool::sha256_source(inline_script)), std::string::npos);
}
