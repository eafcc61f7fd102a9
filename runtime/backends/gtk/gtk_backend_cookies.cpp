/*
 * Reads, stores and removes cookies in the web context's jar through WebKit's asynchronous cookie
 * manager. The label given to a method only has to name an existing web view: the jar belongs to
 * the context, so the same cookies answer for each of them. A request's lambda, held in an
 * async_slot, finishes the operation, turns a GError into a failed result and calls `done`.
 * Deleting takes two such round trips, a fetch and then the delete. Failures found before a
 * request starts reach `done` before the method returns.
 */
#include "gtk_backend.hpp"

#include "async_call.hpp"
#include "soup_cookie.hpp"
#include "web_context.hpp"

#include <algorithm>

namespace runtime::gtk {

namespace {

// Takes ownership of `error` and frees it, so a caller must not touch it afterwards; null gives a
// generic text.
std::string error_text(GError* error)
{
    std::string text = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

// All cookies of the context, in the jar's order.
void fetch_all(WebKitCookieManager* manager, std::function<void(Result<std::vector<Cookie>>)> done)
{
    webkit_cookie_manager_get_all_cookies(manager, nullptr, &run_async_done,
        async_slot([done = std::move(done)](GObject* source, GAsyncResult* result) {
            GError* error = nullptr;
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            if (error) {
                done(fail("Failed to get cookies: " + error_text(error)));
                return;
            }
            // The list and its cookies belong to this callback, so they are converted first and
            // freed together before `done` runs.
            std::vector<Cookie> cookies;
            for (auto* item = list; item; item = item->next)
                cookies.push_back(cookie_from_soup(static_cast<SoupCookie*>(item->data)));
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            done(std::move(cookies));
        }));
}

} // namespace

void GtkBackend::cookies(std::string const& label, std::function<void(Result<std::vector<Cookie>>)> done)
{
    if (auto found = find_webview(label); !found) {
        done(fail(found.error()));
        return;
    }
    fetch_all(m_context->cookie_manager(), std::move(done));
}

void GtkBackend::set_cookie(std::string const& label, Cookie const& cookie, std::function<void(Result<>)> done)
{
    if (auto found = find_webview(label); !found) {
        done(fail(found.error()));
        return;
    }
    // Converted before anything is sent: a cookie that soup cannot represent is answered here and
    // never reaches the jar.
    auto soup = soup_from_cookie(cookie);
    if (!soup) {
        done(fail(soup.error()));
        return;
    }
    webkit_cookie_manager_add_cookie(m_context->cookie_manager(), soup->get(), nullptr, &run_async_done,
        async_slot([done = std::move(done)](GObject* source, GAsyncResult* result) {
            GError* error = nullptr;
            if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
                done(fail("Failed to set cookie: " + error_text(error)));
                return;
            }
            done({});
        }));
}

void GtkBackend::delete_cookie(std::string const& label, Cookie const& cookie, std::function<void(Result<>)> done)
{
    if (auto found = find_webview(label); !found) {
        done(fail(found.error()));
        return;
    }
    // The jar deletes only a cookie equal to one it holds, value included; the caller names
    // it by name, domain and path, so the stored one is looked up first.
    auto manager = GObjectPtr<WebKitCookieManager>::retain(m_context->cookie_manager());
    // The lambda keeps its own reference to the manager and a copy of the wanted cookie, since
    // both are needed after this method has returned.
    fetch_all(manager.get(), [manager, wanted = cookie, done = std::move(done)](Result<std::vector<Cookie>> all) mutable {
        if (!all) {
            done(fail(all.error()));
            return;
        }
        auto match = std::find_if(all->begin(), all->end(), [&](Cookie const& c) { return same_cookie(c, wanted); });
        // Nothing to delete counts as success, so deleting the same cookie twice does not fail.
        if (match == all->end()) {
            done({});
            return;
        }
        // Built from the stored match, not from `wanted`, whose value may differ from the jar's.
        auto soup = soup_from_cookie(*match);
        if (!soup) {
            done(fail(soup.error()));
            return;
        }
        webkit_cookie_manager_delete_cookie(manager.get(), soup->get(), nullptr, &run_async_done,
            async_slot([done = std::move(done)](GObject* source, GAsyncResult* result) {
                GError* error = nullptr;
                if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
                    done(fail("Failed to delete cookie: " + error_text(error)));
                    return;
                }
                done({});
            }));
    });
}

} // namespace runtime::gtk
