#include "runtime/plugins/updater_plugin.hpp"

#include "plugins/plugin_args.hpp"
#include "plugins/updater_jobs.hpp"
#include "runtime/app.hpp"
#include "runtime/context.hpp"

#include <fmt/format.h>

#include <limits>

namespace runtime {

namespace {

updater::UpdateSource source_from(Context const& context)
{
    updater::UpdateSource source;
    auto found = context.plugin_config.find("updater");
    if (found == context.plugin_config.end() || !found->second.is_object())
        return source;
    auto const& settings = found->second;
    if (auto endpoints = settings.find("endpoints"); endpoints != settings.end() && endpoints->is_array())
        for (auto const& endpoint : *endpoints)
            if (endpoint.is_string())
                source.endpoints.push_back(endpoint.get<std::string>());
    if (auto key = settings.find("pubkey"); key != settings.end() && key->is_string())
        source.public_key = key->get<std::string>();
    return source;
}

Json const* member(Invoke const& call, std::string_view key)
{
    auto const* args = call.json();
    if (!args || !args->is_object())
        return nullptr;
    auto found = args->find(std::string(key));
    return found == args->end() || found->is_null() ? nullptr : &*found;
}

Result<std::uint64_t> resource_id(PluginArgs const& args, std::string_view key)
{
    auto value = TRY(args.integer(key));
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        return fail(args.error(key, fmt::format("invalid value: integer `{}`, expected u32", value)));
    return static_cast<std::uint64_t>(value);
}

Result<std::optional<std::uint64_t>> optional_resource_id(PluginArgs const& args, Invoke const& call,
    std::string_view key)
{
    if (!member(call, key))
        return std::optional<std::uint64_t>();
    return std::optional(TRY(resource_id(args, key)));
}

// The page's callback for the download messages: a callback id of its bridge.
Result<std::optional<std::uint64_t>> channel_id(PluginArgs const& args, Invoke const& call)
{
    auto const* value = member(call, "onEvent");
    if (!value)
        return std::optional<std::uint64_t>();
    if (!value->is_number_unsigned())
        return fail(args.error("onEvent", fmt::format("invalid type: {}, expected a callback id",
            describe_json_value(*value))));
    return std::optional(value->get<std::uint64_t>());
}

Result<Headers> request_headers(PluginArgs const& args, Invoke const& call)
{
    Headers headers;
    auto const* value = member(call, "headers");
    if (!value)
        return headers;
    auto pair_error = [&](Json const& found) {
        return fail(args.error("headers", fmt::format("invalid type: {}, expected a sequence of [name, value] pairs",
            describe_json_value(found))));
    };
    if (!value->is_array())
        return pair_error(*value);
    for (auto const& pair : *value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return pair_error(pair);
        auto name = pair[0].get<std::string>();
        auto text = pair[1].get<std::string>();
        if (auto valid = updater::check_header(name, text); !valid)
            return fail(args.error("headers", valid.error()));
        headers.emplace_back(std::move(name), std::move(text));
    }
    return headers;
}

} // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterOptions options)
    : m_options(std::move(options))
    , m_shared(std::make_shared<UpdaterShared>())
{
}

UpdaterPlugin::~UpdaterPlugin() = default;

Result<> UpdaterPlugin::initialize(App const& app)
{
    auto const& context = app.context();
    auto running = runtime::parse_version(context.version);
    if (!running)
        return fail(fmt::format("The updater cannot read the program's version: {}", running.error()));
    m_shared->running = std::move(*running);
    m_shared->product = context.product_name;
    m_shared->source = source_from(context);
    m_shared->transfer.ca_file = m_options.ca_file;
    m_shared->transfer.user_agent = fmt::format("{}/{}", context.identifier, context.version);
    return {};
}

bool UpdaterPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    PluginArgs args(call, command);
    auto shared = m_shared;
    auto responder = call.responder;
    auto reject = [&](std::string const& error) {
        responder.reject(error);
        return true;
    };

    if (command == "check") {
        auto headers = request_headers(args, call);
        if (!headers)
            return reject(headers.error());
        app.spawn([app, shared, headers = std::move(*headers), responder] {
            check_job(app, shared, headers, responder);
        });
        return true;
    }
    if (command == "download" || command == "download_and_install") {
        auto rid = resource_id(args, "rid");
        auto channel = rid ? channel_id(args, call) : Result<std::optional<std::uint64_t>>(fail(rid.error()));
        if (!channel)
            return reject(channel.error());
        DownloadChannel messages(app, call.caller.webview_label, *channel);
        bool and_install = command == "download_and_install";
        app.spawn([app, shared, rid = *rid, messages = std::move(messages), responder, and_install]() mutable {
            if (and_install)
                download_and_install_job(app, shared, rid, std::move(messages), responder);
            else
                download_job(app, shared, rid, std::move(messages), responder);
        });
        return true;
    }
    if (command == "install") {
        auto update_rid = resource_id(args, "updateRid");
        auto bytes_rid = update_rid ? optional_resource_id(args, call, "bytesRid")
                                    : Result<std::optional<std::uint64_t>>(fail(update_rid.error()));
        if (!bytes_rid)
            return reject(bytes_rid.error());
        app.spawn([app, shared, update_rid = *update_rid, bytes_rid = *bytes_rid, responder] {
            install_job(app, shared, update_rid, bytes_rid, responder);
        });
        return true;
    }
    return false;
}

} // namespace runtime
