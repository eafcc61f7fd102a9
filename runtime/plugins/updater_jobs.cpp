/*
 * Runs the update check, the download and the installation as jobs that end by settling the page's
 * call. A check stores the update it found in the shared resource table and replies with a numeric
 * handle. A download looks that handle up, streams the archive to disk and stores it under a
 * second handle, which an installation takes out again, verifies and unpacks into the bundle. The
 * combined job uses the same two steps but never lists its archive. Downloads and installations
 * share one busy flag and fail at once when it is taken; checks ignore it.
 */
#include "plugins/updater_jobs.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"
#include "updater/bundle_install.hpp"
#include "updater/release_manifest.hpp"
#include "updater/release_signature.hpp"

#include <fmt/format.h>

#include <chrono>

namespace runtime {

namespace {

constexpr char log_target[] = "runtime::updater";

// Holds the one-at-a-time slot for as long as it lives.
class BusySlot {
public:
    // The exchange sets the flag and returns its old value in one step, so of two jobs starting
    // together just one sees false and holds the slot.
    explicit BusySlot(std::atomic<bool>& busy)
        : m_busy(busy)
        , m_held(!busy.exchange(true))
    {
    }
    ~BusySlot()
    {
        // A job that was refused must leave the flag alone, or it would free the slot of the job
        // still running.
        if (m_held)
            m_busy.store(false);
    }
    BusySlot(BusySlot const&) = delete;
    BusySlot& operator=(BusySlot const&) = delete;
    [[nodiscard]] bool held() const { return m_held; }

private:
    std::atomic<bool>& m_busy;
    bool m_held;
};

constexpr char busy_text[] = "An update is already being downloaded or installed";

// A transfer stops once the event loop has ended: the program is on its way out. The loop
// is asked at most once a second, however often the transfer asks.
std::function<bool()> while_running(App const& app)
{
    struct Probe {
        std::chrono::steady_clock::time_point next {};
        bool running { true };
    };
    // The probe sits behind a shared pointer because std::function may copy the closure, and the
    // copies must keep one common state. The application handle is captured by value, so the
    // closure does not depend on the caller's reference.
    return [app, probe = std::make_shared<Probe>()] {
        auto now = std::chrono::steady_clock::now();
        // A false answer sticks: the loop is not asked again. While it runs, calls at 0.2 s and
        // 0.9 s after a question reuse its answer, and one at 1.1 s asks anew.
        if (probe->running && now >= probe->next) {
            // Posting an empty task is the question itself; its result tells whether the loop
            // still accepts work.
            probe->running = app.post([] { });
            probe->next = now + std::chrono::seconds(1);
        }
        return probe->running;
    };
}

// Looks the version up anew for log messages, because the job's own reference to the update is
// gone by then. An unknown or dropped handle gives "?".
std::string version_text(UpdaterShared const& shared, std::uint64_t rid)
{
    auto update = shared.resources.update(rid);
    return update ? runtime::to_string(update->update.version) : std::string("?");
}

Result<std::shared_ptr<OfferedUpdateResource const>> find_update_resource(UpdaterShared const& shared,
    std::uint64_t rid)
{
    auto update = shared.resources.update(rid);
    if (!update)
        return fail(fmt::format("No update is known by the handle {}", rid));
    return update;
}

Result<std::shared_ptr<ArchiveResource>> download(App const& app, UpdaterShared const& shared, std::uint64_t rid,
    OfferedUpdateResource const& offered, DownloadChannel& channel)
{
    auto folder = TRY(app.system().known_folder(KnownFolder::AppCache)) / "updates";
    // The archive remembers which update it was fetched for, so that install_job can refuse it for
    // another one.
    auto archive = std::make_shared<ArchiveResource>(ArchiveResource {
        .update_rid = rid, .file = TRY(updater::ArchiveFile::create(folder)) });

    // Works on a copy: the shared options serve other jobs too and must not pick up this request's
    // headers or size limit.
    auto options = shared.transfer;
    options.headers = offered.headers;
    options.max_bytes = max_archive_bytes;
    // The callbacks refer to locals of this function, which is sound because the sink is used only
    // during the transfer call below.
    updater::TransferSink sink;
    sink.started = [&](std::optional<std::uint64_t> length) { channel.started(length); };
    sink.received = [&](std::span<std::uint8_t const> bytes) -> Result<> {
        // Written first, reported second: the page hears only of bytes that were stored, and a
        // failed write is returned to the transfer as an error.
        TRY_VOID(archive->file.append(bytes));
        channel.progress(bytes.size());
        return {};
    };
    sink.keep_going = while_running(app);
    auto version = runtime::to_string(offered.update.version);
    log::info(log_target, fmt::format("[Updater] Downloading version {} from {}", version, offered.update.release.url));
    TRY_VOID(updater::transfer(offered.update.release.url, options, sink));
    log::info(log_target, fmt::format("[Updater] Downloaded version {} ({} bytes)", version, archive->file.size()));
    return archive;
}

// Nothing of the archive is unpacked before both of its signatures hold.
Result<> install(UpdaterShared const& shared, system::BundleLayout const& bundle, OfferedUpdateResource const& offered,
    ArchiveResource const& archive)
{
    auto const& update = offered.update;
    auto version = runtime::to_string(update.version);
    // Verification and unpacking read the same mapping, which has to stay alive until
    // install_into_bundle returns.
    auto mapped = TRY(archive.file.map());
    if (auto verified = updater::verify_release(shared.source.public_key, update.release.signature, mapped.bytes(),
            update.version);
        !verified)
        return fail(fmt::format("The update to version {} was refused: {}", version, verified.error()));
    auto outcome = TRY(updater::install_into_bundle(bundle, version, mapped.bytes()));
    if (outcome.already_current)
        log::info(log_target, fmt::format("[Updater] Version {} is installed already", version));
    else
        log::info(log_target, fmt::format("[Updater] Installed version {} in {}; version {} kept", version,
            bundle.prefix.string(), outcome.previous.value_or("none")));
    return {};
}

// The error goes to the log and to the page alike. The text in `what` opens the log line, as in
// "Update check failed: ...".
void settle_logged(Responder const& responder, Result<Json> const& result, std::string_view what)
{
    if (!result)
        log::error(log_target, fmt::format("[Updater] {} failed: {}", what, result.error()));
    responder.settle(result);
}

} // namespace

Json update_reply(std::uint64_t rid, UpdaterShared const& shared, updater::OfferedUpdate const& update)
{
    Json reply = Json::object();
    reply["rid"] = rid;
    reply["currentVersion"] = runtime::to_string(shared.running);
    reply["version"] = runtime::to_string(update.version);
    // A missing date or missing notes become null, so both keys are present in each reply.
    reply["date"] = update.date ? Json(*update.date) : Json(nullptr);
    reply["body"] = update.notes ? Json(*update.notes) : Json(nullptr);
    reply["rawJson"] = update.raw;
    return reply;
}

void check_job(App const& app, std::shared_ptr<UpdaterShared> shared, Headers headers, Responder responder)
{
    auto options = shared->transfer;
    // Copied here, because the original headers are moved into the update's handle further down.
    options.headers = headers;
    // The limit of one minute is set on this job's copy, so it does not apply to downloads.
    options.total_timeout = std::chrono::seconds(60);
    auto found = updater::find_update(shared->source, shared->running, updater::platform_key(), options,
        while_running(app));
    // Three outcomes: an error if the check failed, null if it found no update, and below the
    // object that describes the update.
    Result<Json> reply = found ? Result<Json>(nullptr) : Result<Json>(fail(found.error()));
    if (found && *found) {
        auto offered = std::make_shared<OfferedUpdateResource const>(
            OfferedUpdateResource { .update = std::move(**found), .headers = std::move(headers) });
        // The handle must exist before the reply is built, since the reply carries its number.
        auto rid = shared->resources.add_update(offered);
        reply = update_reply(rid, *shared, offered->update);
        log::info(log_target, fmt::format("[Updater] Version {} is available (running {})",
            runtime::to_string(offered->update.version), runtime::to_string(shared->running)));
    }
    settle_logged(responder, reply, "Update check");
}

void download_job(App const& app, std::shared_ptr<UpdaterShared> shared, std::uint64_t rid, DownloadChannel channel,
    Responder responder)
{
    // The lambda gives TRY a place to return to, so early failures also reach settle_logged. It
    // also ends the slot's life before the page is answered: a page that calls install as soon as
    // its download resolves does not meet this job's own busy flag.
    auto result = [&]() -> Result<Json> {
        auto offered = TRY(find_update_resource(*shared, rid));
        BusySlot slot(shared->busy);
        if (!slot.held())
            return fail(busy_text);
        auto archive = TRY(download(app, *shared, rid, *offered, channel));
        // Sent once the transfer has succeeded; a failed download is told only through the
        // responder.
        channel.finished();
        return Json(shared->resources.add_archive(std::move(archive)));
    }();
    settle_logged(responder, result, "Download of version " + version_text(*shared, rid));
}

void install_job(App const& app, std::shared_ptr<UpdaterShared> shared, std::uint64_t update_rid,
    std::optional<std::uint64_t> bytes_rid, Responder responder)
{
    auto result = [&]() -> Result<Json> {
        auto offered = TRY(find_update_resource(*shared, update_rid));
        BusySlot slot(shared->busy);
        if (!slot.held())
            return fail(busy_text);
        // No handle and an unknown handle lead to the same error. Taking removes the archive from
        // the table, so a failure after this point means that another attempt needs a new
        // download.
        auto archive = bytes_rid ? shared->resources.take_archive(*bytes_rid) : nullptr;
        if (!archive)
            return fail(install_before_download);
        // An archive fetched for update 3 is refused when the page names update 5.
        if (archive->update_rid != update_rid)
            return fail("The downloaded archive belongs to another update");
        auto version = runtime::to_string(offered->update.version);
        auto bundle = TRY(updater::replaceable_bundle(app.system(), shared->product, version));
        TRY_VOID(install(*shared, bundle, *offered, *archive));
        return Json(nullptr);
    }();
    settle_logged(responder, result, "Installation of version " + version_text(*shared, update_rid));
}

void download_and_install_job(App const& app, std::shared_ptr<UpdaterShared> shared, std::uint64_t rid,
    DownloadChannel channel, Responder responder)
{
    auto result = [&]() -> Result<Json> {
        auto offered = TRY(find_update_resource(*shared, rid));
        BusySlot slot(shared->busy);
        if (!slot.held())
            return fail(busy_text);
        // Refused before anything is fetched: an installation the program must not replace.
        auto version = runtime::to_string(offered->update.version);
        auto bundle = TRY(updater::replaceable_bundle(app.system(), shared->product, version));
        // Installed by an earlier download whose restart was put off: only the restart is left.
        if (system::current_version(bundle) == version) {
            log::info(log_target, fmt::format("[Updater] Version {} is installed already; it runs after a restart",
                version));
            // Nothing has been called on the channel here, so success can come without a started
            // or finished message.
            return Json(nullptr);
        }
        auto archive = TRY(download(app, *shared, rid, *offered, channel));
        // Marks the end of the transfer only; the signatures are checked in the next step, which
        // can still fail the call.
        channel.finished();
        TRY_VOID(install(*shared, bundle, *offered, *archive));
        return Json(nullptr);
    }();
    settle_logged(responder, result, "Update to version " + version_text(*shared, rid));
}

} // namespace runtime
