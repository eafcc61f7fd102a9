/*
 * Follows the downloads an engine context starts, passing their choices and their end to the host.
 * started() makes one Running per download and connects three handlers to it: decide-destination
 * asks the host for a path, failed keeps a reason, and finished reports the outcome and has the
 * Running freed. A download that the host refused, or that ended before the host was asked, gets
 * no finished report. No list of Running objects is kept, so the finished signal is what ends each
 * one.
 */
#include "engine_downloads.hpp"

#include "runtime/log.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace runtime::gtk {

namespace {

constexpr char log_target[] = "runtime::gtk";

} // namespace

// One download from its start to its end: it holds the download and its handlers, and goes
// when the engine reports it finished.
struct EngineDownloads::Running {
    GObjectPtr<WebKitDownload> download;
    EngineDownload record;
    bool given_destination { false };
    bool refused { false };
    std::optional<std::string> failure;
    // Declared last and so destroyed first: the handlers go while `download` still holds the
    // object they are connected to.
    std::vector<SignalConnection> connections;
};

EngineDownloads::EngineDownloads(WebKitWebContext* context, BackendHost& host, LabelOf label_of)
    : m_host(host)
    , m_label_of(std::move(label_of))
{
    m_started = SignalConnection::connect<void(WebKitWebContext*, WebKitDownload*)>(
        context, "download-started", [this](WebKitWebContext*, WebKitDownload* download) { started(download); });
}

void EngineDownloads::started(WebKitDownload* download)
{
    auto* running = new Running { .download = GObjectPtr<WebKitDownload>::retain(download), .record = {}, .connections = {} };
    running->record.id = m_next_id++;
    // A download without a web view keeps an empty label; one without a request keeps an empty
    // url.
    if (auto* view = webkit_download_get_web_view(download))
        running->record.webview_label = m_label_of(view);
    if (auto* request = webkit_download_get_request(download); request && webkit_uri_request_get_uri(request))
        running->record.url = webkit_uri_request_get_uri(request);

    running->connections.push_back(SignalConnection::connect<gboolean(WebKitDownload*, gchar*)>(
        download, "decide-destination", [this, running](WebKitDownload* download, gchar* suggested) -> gboolean {
            running->record.suggested_name = suggested ? suggested : "";
            auto destination = m_host.on_download_destination(running->record);
            if (!destination) {
                log::info(log_target, fmt::format("download of {} refused: {}", running->record.url, destination.error()));
                // Cancelling still leads to the finished signal; this flag keeps that handler from
                // reporting a download the host itself turned down.
                running->refused = true;
                webkit_download_cancel(download);
                // TRUE tells WebKit the destination was dealt with here, so its default handler
                // does not choose one.
                return TRUE;
            }
            running->given_destination = true;
            // The program made the file for this download; the engine writes beside it and
            // then replaces it.
            webkit_download_set_allow_overwrite(download, TRUE);
            GError* error = nullptr;
            gchar* uri = g_filename_to_uri(destination->c_str(), nullptr, &error);
            if (!uri) {
                // Set before the cancel, so the failed handler finds a reason in place and the
                // host hears this one, not the engine's cancellation message.
                running->failure = error ? error->message : "the file name is not a path";
                g_clear_error(&error);
                webkit_download_cancel(download);
                return TRUE;
            }
            webkit_download_set_destination(download, uri);
            g_free(uri);
            return TRUE;
        }));
    running->connections.push_back(SignalConnection::connect<void(WebKitDownload*, GError*)>(
        download, "failed", [running](WebKitDownload*, GError* error) {
            if (!running->failure)
                running->failure = error && error->message ? error->message : "the download failed";
        }));
    running->connections.push_back(SignalConnection::connect<void(WebKitDownload*)>(
        download, "finished", [this, running](WebKitDownload* download) {
            if (running->given_destination && !running->refused) {
                auto outcome = running->failure ? Result<std::uint64_t>(fail(*running->failure))
                                                : Result<std::uint64_t>(webkit_download_get_received_data_length(download));
                m_host.on_download_finished(running->record, std::move(outcome));
            }
            // Its handlers go once this one has returned to GLib.
            g_idle_add([](gpointer data) -> gboolean {
                delete static_cast<Running*>(data);
                return G_SOURCE_REMOVE;
            }, running);
        }));
}

} // namespace runtime::gtk
