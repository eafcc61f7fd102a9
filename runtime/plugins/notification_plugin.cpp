/*
 * Replaces the Notification constructor in pages with one that talks to the bridge, and refuses
 * those calls on the native side. The script turns a new notification and a permission request
 * into the commands notify and request_permission. handle() rejects both, so a page that asks ends
 * up with the permission 'denied', and no notification is shown from here.
 */
#include "runtime/plugins/notification_plugin.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace runtime {

namespace {

// Hosted pages would otherwise reach the engine's own notifications, which bypass the
// user's setting that the shell's native notifications honour.
constexpr char notification_script[] = R"JS((function () {
  'use strict';
  const bridge = window.__VELK__;
  if (!bridge) return;
  let permission = 'default';
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      this.title = String(title);
      this.body = options && options.body !== undefined ? String(options.body) : '';
      this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
      bridge.invoke('plugin:notification|notify', { title: this.title, body: this.body }).catch(() => {});
    }
    close() {}
    static get permission() { return permission; }
    static requestPermission(callback) {
      const answer = bridge.invoke('plugin:notification|request_permission', {})
        .then((value) => (typeof value === 'string' ? value : 'denied'), () => 'denied')
        .then((value) => { permission = value; if (typeof callback === 'function') callback(value); return value; });
      return answer;
    }
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
})();
)JS";

// These names get a rejection that says pages may not use them. For a name missing here, handle()
// returns false and leaves the call unsettled.
constexpr std::array<std::string_view, 3> page_commands { "notify", "request_permission", "is_permission_granted" };

} // namespace

std::string NotificationPlugin::page_script() const
{
    return notification_script;
}

bool NotificationPlugin::handle(App const&, std::string_view command, Invoke& call)
{
    if (std::find(page_commands.begin(), page_commands.end(), command) == page_commands.end())
        return false;
    // The rejection settles the call, so the result is true although the command was refused. In
    // the script, notify swallows the failure and request_permission maps it to 'denied'.
    call.responder.reject(fmt::format("Command plugin:notification|{} is not available to pages", command));
    return true;
}

} // namespace runtime
