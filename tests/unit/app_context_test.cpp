// The built-in manifest and the thread that builds it.

#include "lib/context_thread.hpp"
#include "manifest/app_context.hpp"
#include "runtime/version.hpp"

#include <velk/build_settings.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace {

velk::AppContext built()
{
    auto context = velk::build_app_context();
    // EXPECT is used because ASSERT returns without a value and can't be used in a function that
    // returns one. The error text is only read when the check fails.
    EXPECT_TRUE(context.has_value()) << context.error();
    // After a failed build the caller gets an empty context, so its own checks fail too but
    // nothing dereferences a missing value.
    return context ? std::move(*context) : velk::AppContext {};
}

} // namespace

TEST(AppContext, IdentityAndProductInformation)
{
    auto context = built();
    EXPECT_EQ(context.product_name, "VELK QV");
    EXPECT_EQ(context.identifier, "nl.velk.qv");
    EXPECT_EQ(runtime::to_string(context.version), "0.5.1");
    EXPECT_EQ(context.product.name, "VELK QV");
    // The version is compared as a parsed structure here and as text above, so both the numbers
    // and their formatting are covered.
    EXPECT_EQ(context.product.version, (runtime::Version { 0, 5, 1, "", "" }));
    EXPECT_EQ(context.product.authors, "you");
    EXPECT_EQ(context.product.description, "VELK QV Desktop app");
    EXPECT_EQ(context.product.package_name, "velk-qv");
    EXPECT_FALSE(context.freeze_prototype);
    EXPECT_EQ(context.build.dev_url, "http://localhost:5173/home");
    EXPECT_EQ(context.build.frontend_dist, "../build");
    EXPECT_EQ(context.build.bundle_icons.size(), 5u);
}

TEST(AppContext, OneHiddenUndecoratedMainWindow)
{
    auto context = built();
    // The count is asserted first because the window is taken by index right after.
    ASSERT_EQ(context.windows.size(), 1u);
    auto const& main = context.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "/welcome");
    EXPECT_EQ(main.title, "VELK QV");
    EXPECT_EQ(main.user_agent, "velk-qv-desktop");
    EXPECT_EQ(main.width, 1440);
    EXPECT_EQ(main.height, 810);
    EXPECT_EQ(main.min_width, 800);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_FALSE(main.visible);
    EXPECT_FALSE(main.decorations);
    EXPECT_FALSE(main.drag_drop);
    EXPECT_TRUE(main.resizable);
    EXPECT_FALSE(main.maximized);
    EXPECT_FALSE(main.fullscreen);
    EXPECT_FALSE(main.center);
}

TEST(AppContext, PolicyAndPluginSettings)
{
    auto context = built();
    // The origin comes from the build settings, so the expected policy follows whatever origin the
    // build was given. It appears in default-src and connect-src but not in script-src.
    std::string origin = velk::build::test_origin;
    EXPECT_EQ(context.content_security_policy,
        "default-src 'self' " + origin + "; script-src 'self' 'unsafe-inline' 'unsafe-eval'; connect-src " + origin + ";");

    // The whole plugin section is rebuilt and compared as serialized text, so an extra key fails
    // the test just as a missing one does.
    runtime::Json expected = runtime::Json::object();
    expected["updater"] = runtime::Json::object();
    expected["updater"]["active"] = true;
    expected["updater"]["dialog"] = false;
    expected["updater"]["endpoints"] = { std::string(velk::build::update_host) + "/download/desktop-app/qv/release/latest.json" };
    expected["updater"]["pubkey"] = velk::build::update_pubkey;
    expected["deep-link"] = { { "desktop", { { "schemes", { "velk-qv-desktop" } } } } };
    EXPECT_EQ(context.plugins.dump(), expected.dump());
    // An endpoint that still held a "{{" template marker would fail here.
    EXPECT_EQ(context.plugins["updater"]["endpoints"][0].get<std::string>().find("{{"), std::string::npos);
}

TEST(AppContext, DefaultIconIsThirtyTwoSquareRgba)
{
    auto context = built();
    ASSERT_NE(context.default_icon, nullptr);
    // 32 × 32 pixels at 4 bytes each make 4096 bytes.
    EXPECT_EQ(context.default_icon->size(), 4096u);
    // Pixels are stored row by row as RGBA, and alpha is the fourth byte. For (16, 16) that is (16
    // × 32 + 16) × 4 + 3 = 2115.
    auto alpha = [&](int x, int y) { return (*context.default_icon)[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
    EXPECT_EQ(alpha(0, 0), 0);   // transparent corner
    EXPECT_EQ(alpha(16, 16), 255); // the emblem
}

TEST(AppContext, RuntimeContextCarriesWhatTheFrameworkReads)
{
    auto context = built();
    auto runtime_context = velk::to_runtime_context(context);
    EXPECT_EQ(runtime_context.identifier, "nl.velk.qv");
    EXPECT_EQ(runtime_context.product_name, "VELK QV");
    EXPECT_EQ(runtime_context.version, "0.5.1");
    ASSERT_EQ(runtime_context.windows.size(), 1u);
    EXPECT_EQ(runtime_context.windows[0].label, "main");
    EXPECT_EQ(runtime_context.local_scheme, velk::build::local_scheme);
    // The two entries are "updater" and "deep-link", the same ones the manifest's plugin section
    // holds.
    EXPECT_EQ(runtime_context.plugin_config.size(), 2u);
    EXPECT_EQ(runtime_context.plugin_config.at("updater"), context.plugins["updater"]);
    EXPECT_EQ(velk::deep_link_schemes(runtime_context), std::vector<std::string> { "velk-qv-desktop" });
    // The embedded interface is served with the manifest's policy on its pages.
    ASSERT_TRUE(runtime_context.assets);
    auto page = runtime_context.assets("/welcome");
    EXPECT_EQ(page.status, 200);
    auto policy = std::find_if(page.headers.begin(), page.headers.end(),
        [](auto const& header) { return header.first == "Content-Security-Policy"; });
    // The iterator is dereferenced below, so a page without the header has to stop the test.
    ASSERT_NE(policy, page.headers.end());
    // Only the first 20 characters are compared, which is "default-src 'self' " and one character
    // of the origin. The rest may differ from the manifest, because serving a page adds script
    // hashes to script-src.
    EXPECT_TRUE(policy->second.starts_with(context.content_security_policy.substr(0, 20)));
    // Every window and desktop entry shows the manifest's icon.
    ASSERT_TRUE(runtime_context.default_icon);
    EXPECT_EQ(runtime_context.default_icon->width, 32u);
    EXPECT_EQ(runtime_context.default_icon->height, 32u);
    // The pixels are compared by value, so the runtime icon may hold them in a container of its
    // own.
    EXPECT_TRUE(std::ranges::equal(*runtime_context.default_icon->rgba, *context.default_icon));
    // The framework judges plugin commands by the manifest's access list.
    ASSERT_TRUE(runtime_context.acl);
    EXPECT_EQ(runtime_context.acl, context.acl);
}

TEST(AppContext, DeepLinkSchemesToleratesMissingOrMalformedSettings)
{
    runtime::Context context;
    EXPECT_TRUE(velk::deep_link_schemes(context).empty());
    // "desktop" is a string here where an object is expected; the result must be an empty list and
    // not an exception.
    context.plugin_config["deep-link"] = { { "desktop", "x" } };
    EXPECT_TRUE(velk::deep_link_schemes(context).empty());
    // The number 1 is skipped and the strings around it are kept in order, so one bad entry
    // doesn't lose the others.
    context.plugin_config["deep-link"] = { { "desktop", { { "schemes", { "a", 1, "b" } } } } };
    EXPECT_EQ(velk::deep_link_schemes(context), (std::vector<std::string> { "a", "b" }));
}

TEST(AppContext, BuiltOnItsOwnThread)
{
    auto context = velk::build_context_on_own_thread();
    // The error here is a structure with a message field, while build_app_context gives one that
    // can be printed directly.
    ASSERT_TRUE(context.has_value()) << context.error().message;
    EXPECT_EQ(context->identifier, "nl.velk.qv");
}

