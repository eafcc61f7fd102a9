// A restart (after an update) saves unsaved settings first, and does not happen when they
// cannot be saved.

#include "config/config_state.hpp"
#include "config/config_store.hpp"
#include "lib/before_restart.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/plugins/process_plugin.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testsupport::TestApp;

namespace {

std::unique_ptr<TestApp> start_with_settings(bool changed)
{
    auto app = std::make_unique<TestApp>([](runtime::Builder& builder) {
        builder.plugin(std::make_unique<runtime::ProcessPlugin>(velk::save_settings_before_restart));
    });
    auto state = std::make_shared<velk::ConfigState>(velk::default_config());
    if (changed) {
        auto config = state->config();
        config.language = "en";
        state->replace(config);
    }
    app->app().manage(state);
    return app;
}

fs::path settings_file(TestApp& app)
{
    return *app.app().system().known_folder(runtime::KnownFolder::AppConfig) / "app-settings.json";
}

} // namespace

TEST(BeforeRestart, UnsavedSettingsAreWrittenBeforeTheRestart)
{
    auto app = start_with_settings(true);
    auto reply = app->driver().invoke("main", "plugin:process|restart");
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(app->system().restarts(), 1);
    EXPECT_NE(testsupport::read_text(settings_file(*app)).find("\"language\": \"en\""), std::string::npos);
    EXPECT_FALSE(app->app().state<velk::ConfigState>()->is_dirty());
}

TEST(BeforeRestart, SavedSettingsAreLeftAlone)
{
    auto app = start_with_settings(false);
    auto reply = app->driver().invoke("main", "plugin:process|restart");
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(app->system().restarts(), 1);
    EXPECT_FALSE(fs::exists(settings_file(*app)));
}

TEST(BeforeRestart, NoRestartWhenTheSettingsCannotBeSaved)
{
    auto app = start_with_settings(true);
    app->system().fail("known_folder:AppConfig", "no home");
    auto reply = app->driver().invoke("main", "plugin:process|restart");
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Failed to restart: Failed to save the settings: Failed to get config dir: no home");
    EXPECT_EQ(app->system().restarts(), 0);
    EXPECT_TRUE(app->app().state<velk::ConfigState>()->is_dirty());
}
