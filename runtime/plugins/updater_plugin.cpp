/*
 * Connects the page's updater commands to the jobs that do the work. Initialization copies the
 * program's version, product name, endpoints and key into one shared state, and must come before
 * the first command because the jobs read those fields without a lock. For a command, the argument
 * readers turn JSON into a typed struct, and the handler then spawns a job holding its own copies
 * of what it needs. The handler returns without waiting; the answer comes later through the
 * responder.
 */
#include "runtime/plugins/updater_plugin.hpp"

#include "plugins/plugin_commands.hpp"
#include "plugins/updater_jobs.hpp"
#include "runtime/app.hpp"
#include "runtime/context.hpp"

#include <fmt/format.h>

#include <limits>

namespace runtime {

namespace {

// Reads leniently: a missing section or a value of the wrong type leaves its field empty, and
// entries of the endpoint list that are not strings are skipped. No error is raised here.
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

// The readers of the updater's arguments; a null value reads as none, as an absent key.

Result<std::uint64_t> read_resource_id(Json const& value)
{
    auto id = TRY(reader::read_i64(value));
    // The number is read as signed first, so that -1 is refused under its own value and does not
    // wrap to a huge one. 4294967295 still passes; 4294967296 does not.
    if (id < 0 || id > std::numeric_limits<std::uint32_t>::max())
        return fail(fmt::format("invalid value: integer `{}`, expected u32", id));
    return static_cast<std::uint64_t>(id);
}

// Null gives none, while a value that is present must pass the same range check as a required
// handle.
Result<std::optional<std::uint64_t>> read_optional_resource_id(Json const& value)
{
    if (value.is_null())
        return std::optional<std::uint64_t>();
    return std::optional(TRY(read_resource_id(value)));
}

// The page's callback for the download messages: a callback id of its bridge.
Result<std::optional<std::uint64_t>> read_channel_id(Json const& value)
{
    if (value.is_null())
        return std::optional<std::uint64_t>();
    // Negative numbers, fractions and strings are refused. Unlike resource handles, callback ids
    // are not limited to 32 bits.
    if (!value.is_number_unsigned())
        return fail(fmt::format("invalid type: {}, expected a callback id", describe_json_value(value)));
    return std::optional(value.get<std::uint64_t>());
}

// Keeps the order and the duplicates of the page's list: [["A","1"],["A","2"]] gives two entries.
// The first bad pair fails the whole list.
Result<Headers> read_headers(Json const& value)
{
    Headers headers;
    if (value.is_null())
        return headers;
    auto pair_error = [](Json const& found) {
        return fail(fmt::format("invalid type: {}, expected a sequence of [name, value] pairs", describe_json_value(found)));
    };
    if (!value.is_array())
        return pair_error(value);
    for (auto const& pair : value) {
        // The size is tested before the elements are indexed, and the order of these conditions
        // keeps it so.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return pair_error(pair);
        auto name = pair[0].get<std::string>();
        auto text = pair[1].get<std::string>();
        // Checked while the arguments are read, so a header that is refused fails the call before
        // a job is spawned.
        TRY_VOID(updater::check_header(name, text));
        headers.emplace_back(std::move(name), std::move(text));
    }
    return headers;
}

// The reader of a field stored in `Member` by `read`.
template<auto Member, auto Read>
Result<> read_into(typename reader::MemberTraits<decltype(Member)>::record& args, Json const& value)
{
    // When the reader fails, TRY returns before the assignment and the member keeps its old value.
    args.*Member = TRY(Read(value));
    return {};
}

// Without the key the header list stays empty, and the check sends only what the shared options
// bring.
struct CheckArgs {
    Headers headers;
    static constexpr reader::Field<CheckArgs> fields[] = {
        { "headers", read_into<&CheckArgs::headers, read_headers>, reader::keep_default },
    };
};

// The handle is required, having no keep_default. Its initial 0 matches no entry, as the table
// numbers from 1.
struct DownloadArgs {
    std::uint64_t rid { 0 };
    std::optional<std::uint64_t> channel;
    static constexpr reader::Field<DownloadArgs> fields[] = {
        { "rid", read_into<&DownloadArgs::rid, read_resource_id> },
        { "onEvent", read_into<&DownloadArgs::channel, read_channel_id>, reader::keep_default },
    };
};

// The archive's handle is optional on purpose of the reply: a call without it passes the reader
// and then fails in install_job with the message about a missing download.
struct InstallArgs {
    std::uint64_t update_rid { 0 };
    std::optional<std::uint64_t> bytes_rid;
    static constexpr reader::Field<InstallArgs> fields[] = {
        { "updateRid", read_into<&InstallArgs::update_rid, read_resource_id> },
        { "bytesRid", read_into<&InstallArgs::bytes_rid, read_optional_resource_id>, reader::keep_default },
    };
};

} // namespace

// The shared state is created here and held by pointer, since spawned jobs keep their own
// reference to it and may outlive the plugin.
UpdaterPlugin::UpdaterPlugin(UpdaterOptions options)
    : m_options(std::move(options))
    , m_shared(std::make_shared<UpdaterShared>())
{
}

UpdaterPlugin::~UpdaterPlugin() = default;

Result<> UpdaterPlugin::initialize(App const& app)
{
    auto const& context = app.context();
    // A version that cannot be parsed fails the initialization, because a check has nothing to
    // compare offers with.
    auto running = runtime::parse_version(context.version);
    if (!running)
        return fail(fmt::format("The updater cannot read the program's version: {}", running.error()));
    m_shared->running = std::move(*running);
    m_shared->product = context.product_name;
    m_shared->source = source_from(context);
    m_shared->transfer.ca_file = m_options.ca_file;
    // Gives the form identifier/version, for example my.app/1.2.0.
    m_shared->transfer.user_agent = fmt::format("{}/{}", context.identifier, context.version);
    return {};
}

bool UpdaterPlugin::handle(App const& app, std::string_view requested, Invoke& call)
{
    // The rows are written here, where their handlers may use the plugin's own members.
    // Each hands the call's responder to a job on the task pool, which settles it.
    static constexpr auto on_check = [](UpdaterPlugin& self, App const& app, Invoke& call, CheckArgs const& args) {
        // Captures copies, because the arguments and the call are references that the job must not
        // rely on after the handler returns.
        app.spawn([app, shared = self.m_shared, headers = args.headers, responder = call.responder] {
            check_job(app, shared, headers, responder);
        });
    };
    // Common body of both download commands; the flag picks the job inside the task.
    static constexpr auto download = [](UpdaterPlugin& self, App const& app, Invoke& call, DownloadArgs const& args,
                                         bool and_install) {
        // Progress messages go to the web view that made the call. With no callback id the channel
        // is still built, around an empty optional.
        DownloadChannel messages(app, call.caller.webview_label, args.channel);
        // Mutable, so that the channel can be moved on into the job; the task is thus good for one
        // run.
        app.spawn([app, shared = self.m_shared, rid = args.rid, messages = std::move(messages),
                      responder = call.responder, and_install]() mutable {
            if (and_install)
                download_and_install_job(app, shared, rid, std::move(messages), responder);
            else
                download_job(app, shared, rid, std::move(messages), responder);
        });
    };
    static constexpr auto on_download = [](UpdaterPlugin& self, App const& app, Invoke& call, DownloadArgs const& args) {
        download(self, app, call, args, false);
    };
    static constexpr auto on_download_and_install = [](UpdaterPlugin& self, App const& app, Invoke& call,
                                                        DownloadArgs const& args) { download(self, app, call, args, true); };
    static constexpr auto on_install = [](UpdaterPlugin& self, App const& app, Invoke& call, InstallArgs const& args) {
        app.spawn([app, shared = self.m_shared, update_rid = args.update_rid, bytes_rid = args.bytes_rid,
                      responder = call.responder] {
            install_job(app, shared, update_rid, bytes_rid, responder);
        });
    };
    static constexpr PluginCommand<UpdaterPlugin> commands[] = {
        command<on_check>("check"),
        command<on_download>("download"),
        command<on_download_and_install>("download_and_install"),
        command<on_install>("install"),
    };
    return answer_command<UpdaterPlugin>(commands, *this, app, requested, call);
}

} // namespace runtime
