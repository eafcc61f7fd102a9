// Transfers from an https server of the test's own: the size limit, the time-outs and the
// stop, each ending the transfer with a text that names it.

#include "support/test_app.hpp"
#include "support/https_server.hpp"
#include "updater/https_transfer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using runtime::updater::TransferOptions;
using testsupport::HttpReply;
using testsupport::HttpsServer;
using testsupport::TempDir;

namespace {

TEST(UpdaterTransfer, EndsWithATextNamingWhatStoppedIt)
{
    // Declared before the server, which is given its path, so the directory is destroyed after the
    // server.
    TempDir dir;
    HttpsServer server(dir.path());
    std::string const body(4000, 'x');
    struct Case {
        char const* name;
        HttpReply reply;
        TransferOptions options;
        bool stop_asked; // keep_going answers false
        std::string error;
    };
    // Each row starts from the default options plus the test server's certificate as the CA file,
    // without which its https connection would not be trusted. `change` then sets the one limit
    // under test.
    auto options = [&server](auto change) {
        TransferOptions options;
        options.ca_file = server.certificate();
        change(options);
        return options;
    };
    // The 4000-byte body exceeds the limit of 1000 in two ways: announced, it can be refused from
    // the length alone; unannounced, the bytes must be counted as they arrive. The 4000 ms hold
    // outlasts both 1 s time-outs.
    Case const cases[] = {
        { "announced above the limit", { .body = body }, options([](auto& o) { o.max_bytes = 1000; }), false,
            "The reply announces 4000 bytes, more than the limit of 1000" },
        { "unannounced and above the limit", { .body = body, .announce_length = false },
            options([](auto& o) { o.max_bytes = 1000; }), false, "The reply is larger than the limit of 1000 bytes" },
        { "a stalled reply", { .body = body, .hold = 4000ms }, options([](auto& o) { o.stall_timeout = 1s; }), false,
            "nothing arrived for 1 s" },
        { "a reply that takes too long", { .body = body, .hold = 4000ms }, options([](auto& o) { o.total_timeout = 1s; }),
            false, "the transfer took longer than 1 s" },
        { "stopped while the reply waits", { .body = body, .hold = 4000ms }, options([](auto&) {}), true,
            "The download was cancelled" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round puts its own reply at the same path, so serve must come before the fetch.
        server.serve("/file", c.reply);
        auto text = runtime::updater::fetch_text(server.url("/file"), c.options, [&c] { return !c.stop_asked; });
        ASSERT_FALSE(text) << "fetched " << text->size() << " bytes";
        EXPECT_NE(text.error().find(c.error), std::string::npos) << text.error();
    }
    // The counterpart to the rows above: a pause of 200 ms under the default limits, with no stop
    // callback, must still deliver the whole body.
    server.serve("/file", HttpReply { .body = body, .hold = 200ms });
    auto whole = runtime::updater::fetch_text(server.url("/file"), options([](auto&) {}));
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(*whole, body);
}

} // namespace
