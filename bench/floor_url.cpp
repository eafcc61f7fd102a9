// The floor for a hosted page: a bare WebKitGTK 4.1 window, nothing else, loading the address
// it is given, with the engine settings the shared floor takes under FLOOR_MATCHED=1 (and the
// shell uses): no hardware acceleration, sandbox off, document-browser cache model, developer
// extras off, no script-opened windows.
//   floor_url URL [DOWNLOAD_FOLDER]
// With DOWNLOAD_FOLDER, the engine's own downloads go there under their suggested names;
// each finished one prints "download_finished_unix_ms MS NAME", a failed one
// "download_failed NAME: WHY". Stays open until ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

static std::string folder;

static long long unix_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer)
{
    char* path = g_build_filename(folder.c_str(), suggested, nullptr);
    char* uri = g_filename_to_uri(path, nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    g_free(path);
    return TRUE;
}

static void on_finished(WebKitDownload* download, gpointer)
{
    char const* destination = webkit_download_get_destination(download);
    printf("download_finished_unix_ms %lld %s\n", unix_ms(), destination ? destination : "?");
    fflush(stdout);
}

static void on_failed(WebKitDownload* download, GError* error, gpointer)
{
    char const* destination = webkit_download_get_destination(download);
    printf("download_failed %s: %s\n", destination ? destination : "?", error->message);
    fflush(stdout);
}

static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc < 2) {
        fprintf(stderr, "usage: floor_url URL [DOWNLOAD_FOLDER]\n");
        return 2;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(context, FALSE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    if (argc > 2) {
        folder = argv[2];
        g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor-url");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 810);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
