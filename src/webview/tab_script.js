// The script that every document of a tab web view receives: natively as the document
// starts, and again by evaluation on request. Before use it is filled per tab: every
// "{TAB_ID}", then every "{CURRENT_THEME}". The build puts the allowed domains in place of
// the one @-placeholder below.
//
// Threat: the hosted page shares this world and can undo anything set here. The script
// shapes how the page behaves inside the shell; what a command may do is decided natively.
// The tab id goes into double-quoted literals unescaped, so only checked ids are filled in.
//
// Ten sections, in order. Each runs in its own try/catch, so a section that throws (a
// document without head or body yet, a page without the bridge) never keeps the later
// ones, the navigation guard among them, from running.
(function () {
  'use strict';

  const TAB_ID = "{TAB_ID}";
  const CURRENT_THEME = "{CURRENT_THEME}";
  const INJECTION_MARKER = '__VELK_DESKTOP_INJECTED__';
  // The id the tab goes by now, which the calls that name the tab send. A tab moved to
  // another window keeps its page under a new id, which the shell then writes here, in the
  // document as it is: the script does not run again for it.
  const TAB_ID_KEY = '__VELK_TAB_ID__';
  window[TAB_ID_KEY] = TAB_ID;
  function tabId() {
    const id = window[TAB_ID_KEY];
    return typeof id === 'string' ? id : TAB_ID;
  }

  function hasBridge() {
    return !!(window.__VELK__ && window.__VELK__.invoke);
  }

  function section(name, body) {
    try {
      body();
    } catch (error) {
      console.error('VELK Desktop: ' + name + ' failed for', TAB_ID, error);
    }
  }

  // 1. Marker, theme and re-injection.
  section('injection marker', function () {
    if (window[INJECTION_MARKER]) {
      console.log('VELK Desktop: Scripts already injected for', TAB_ID);
      return;
    }
    window[INJECTION_MARKER] = true;
    // True when the page's state service took the theme.
    function syncTheme() {
      try {
        const app = window.velkApp;
        const state = app && app.dev && app.dev.services && app.dev.services.state;
        if (!state)
          return false;
        const word = CURRENT_THEME === 'dark' ? 'dark' : 'light';
        state.update({ userColorScheme: word });
        state.saveColorScheme();
        console.log('VELK Desktop: Synced ' + word + ' theme to webview for', TAB_ID);
        return true;
      } catch (error) {
        console.log('VELK Desktop: Theme sync not yet available for', TAB_ID, error);
        return false;
      }
    }
    // As the document starts, the page's own scripts have not made its state service yet:
    // try again once they have run, and once more when the page has loaded.
    if (!syncTheme() && document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', function () {
        if (!syncTheme())
          window.addEventListener('load', syncTheme, { once: true });
      }, { once: true });
    }
    window.addEventListener('beforeunload', function () {
      setTimeout(function () {
        try {
          if (hasBridge())
            window.__VELK__.invoke('request_reinject_scripts', { tabId: tabId() }).catch(function () {});
        } catch (_) {
          // The page is going; nothing to report to.
        }
      }, 0);
    });
    console.log('VELK Desktop: Injection marker set for', TAB_ID);
  });

  // 2. Context menu.
  section('context menu', function () {
    document.addEventListener('contextmenu', function (event) {
      event.preventDefault();
    });
  });

  // 3. Reveal: show the web view once the page has rendered, at the latest after 3 s.
  section('reveal', function () {
    let shown = false;
    let observer = null;

    function showWebview() {
      if (shown)
        return;
      shown = true;
      if (observer) {
        observer.disconnect();
        observer = null;
      }
      if (hasBridge()) {
        window.__VELK__.invoke('show_webview', { webviewId: "{TAB_ID}" }).catch(function (error) {
          console.error('Failed to show webview:', error);
        });
      }
    }

    function isPageRendered() {
      const body = document.body;
      return !!body && body.children.length > 0 && body.offsetHeight > 0 && body.offsetWidth > 0;
    }

    // A hidden web view runs no animation frames, so waiting for two of them would always
    // end in the fallback; while the document is hidden a zero timer stands in for them.
    function afterTwoFrames(callback) {
      if (document.hidden) {
        setTimeout(callback, 0);
        return;
      }
      requestAnimationFrame(function () {
        requestAnimationFrame(callback);
      });
    }

    function checkAndShow() {
      if (document.readyState === 'complete' && isPageRendered()) {
        showWebview();
        return;
      }
      observer = new MutationObserver(function () {
        if (document.readyState === 'complete' && isPageRendered())
          showWebview();
      });
      if (document.body)
        observer.observe(document.body, { childList: true });
      window.addEventListener('load', function () {
        afterTwoFrames(function () {
          if (isPageRendered())
            showWebview();
        });
      }, { once: true });
      setTimeout(function () {
        if (!shown) {
          console.warn('Webview not shown after timeout, forcing show for', "{TAB_ID}");
          showWebview();
        }
      }, 3000);
    }

    if (document.readyState === 'complete')
      checkAndShow();
    else
      window.addEventListener('DOMContentLoaded', checkAndShow, { once: true });
  });

  // 4. What the hosted application may use of the shell.
  section('page interface', function () {
    window._DESKTOP_APP_ = true;
    window.OS_BRIDGE_CONFIG = {
      showNotification: function (notification) {
        if (!hasBridge())
          return;
        const title = notification ? notification.title : undefined;
        const state = notification && notification.state ? notification.state : '';
        window.__VELK__.invoke('show_notification', { title: title, state: state }).catch(function (error) {
          console.error('Failed to show notification:', error);
        });
      }
    };
  });

  // 5. Zoom indicator.
  section('zoom indicator', function () {
    const STYLE_TEXT = [
      '.velk-zoom-indicator { position: fixed; top: 20px; right: 20px;',
      ' background-color: rgba(0, 0, 0, 0.9); color: white; padding: 16px 24px; border-radius: 8px;',
      ' z-index: 999999; pointer-events: none; opacity: 0; transition: opacity 0.15s ease-in-out;',
      ' box-shadow: 0 4px 12px rgba(0, 0, 0, 0.3);',
      ' font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif;',
      ' transform-origin: top right; }',
      '.velk-zoom-indicator.show { opacity: 1; }',
      '.velk-zoom-content { display: flex; align-items: center; gap: 8px; }',
      '.velk-zoom-percentage { font-size: 18px; letter-spacing: 0.5px; }'
    ].join('\n');
    let hideTimer = null;

    function initializeZoomIndicator() {
      const old = document.querySelector('.velk-zoom-indicator');
      if (old)
        old.remove();
      if (!document.getElementById('velk-zoom-indicator-style')) {
        const style = document.createElement('style');
        style.id = 'velk-zoom-indicator-style';
        style.textContent = STYLE_TEXT;
        document.head.appendChild(style);
      }
      const indicator = document.createElement('div');
      indicator.className = 'velk-zoom-indicator';
      const content = document.createElement('div');
      content.className = 'velk-zoom-content';
      const percentage = document.createElement('span');
      percentage.className = 'velk-zoom-percentage';
      percentage.textContent = '100%';
      content.appendChild(percentage);
      indicator.appendChild(content);
      document.body.appendChild(indicator);

      window.__showZoomIndicator = function (zoomLevel) {
        const element = document.querySelector('.velk-zoom-indicator');
        if (!element)
          return;
        const text = element.querySelector('.velk-zoom-percentage');
        if (text)
          text.textContent = Math.round(zoomLevel * 100) + '%';
        // The page is zoomed as a whole; the indicator keeps its size on screen.
        element.style.transform = 'scale(' + (1 / zoomLevel) + ')';
        element.classList.add('show');
        if (hideTimer)
          clearTimeout(hideTimer);
        hideTimer = setTimeout(function () {
          element.classList.remove('show');
        }, 1000);
      };
    }

    // Installed before the first run: a document that starts without head or body gets
    // its indicator once they exist.
    window.addEventListener('DOMContentLoaded', initializeZoomIndicator);
    window.addEventListener('load', initializeZoomIndicator);
    initializeZoomIndicator();
  });

  // 6. Full screen becomes maximising the shell's window.
  section('full screen', function () {
    if (window.__fullscreenHandlerInitialized)
      return;
    window.__fullscreenHandlerInitialized = true;
    document.addEventListener('fullscreenchange', function () {
      if (document.fullscreenElement)
        window.__VELK__.invoke('toggle_maximize');
    });
    Element.prototype.requestFullscreen = function () {
      window.__VELK__.invoke('toggle_maximize');
      return Promise.resolve();
    };
    console.log('VELK Desktop: Toggle maximize JS injection complete for webview');
  });

  // 7. Title tracking.
  section('title tracking', function () {
    function reportTitle(title) {
      window.__VELK__.invoke('update_tab_title', { tabId: tabId(), title: title });
    }

    function initializeTitleTracking() {
      if (window.__titleObserver) {
        window.__titleObserver.disconnect();
        window.__titleObserver = null;
      }
      const titleElement = document.querySelector('head > title');
      if (!titleElement) {
        setTimeout(function () {
          const later = document.querySelector('head > title');
          if (later && later.textContent.trim()) {
            console.log('initial title:', later.textContent);
            reportTitle(later.textContent);
          }
        }, 1000);
        return;
      }
      const initial = titleElement.textContent || document.title;
      if (initial && initial.trim()) {
        console.log('initial title:', initial);
        reportTitle(initial);
      }
      // The prefixed constructor where the engine still has it.
      const Observer = window.WebKitMutationObserver || window.MutationObserver;
      const observer = new Observer(function (mutations) {
        mutations.forEach(function (mutation) {
          const title = mutation.target.textContent || document.title;
          console.log('new title:', title);
          reportTitle(title);
        });
      });
      observer.observe(titleElement, { subtree: true, characterData: true, childList: true });
      window.__titleObserver = observer;
    }

    window.addEventListener('DOMContentLoaded', initializeTitleTracking);
    window.addEventListener('load', initializeTitleTracking);
    initializeTitleTracking();
  });

  // 8. Any click in the page closes the shell's share dialog.
  section('share dialog', function () {
    function initializeShareDialogHandler() {
      if (window.__shareDialogClickHandler)
        return;
      window.__shareDialogClickHandler = function () {
        window.__VELK__.invoke('close_share_dialog_on_webview_click').catch(function () {});
      };
      document.addEventListener('click', window.__shareDialogClickHandler, true);
    }

    window.addEventListener('DOMContentLoaded', initializeShareDialogHandler);
    window.addEventListener('load', initializeShareDialogHandler);
    initializeShareDialogHandler();
  });

  // 9. Navigation guard and download interception.
  section('url guard', function () {
    const ALLOWED_DOMAINS = @VELK_ALLOWED_DOMAINS_JS@;
    const MAX_PARENT_TRAVERSAL_DEPTH = 5;
    const previewFileTypes = ['.pdf', '.jpg', '.jpeg', '.png', '.gif', '.webp'];
    const interactiveTags = ['button', 'input', 'select', 'textarea'];

    function invokeIgnoringRejection(command, args) {
      window.__VELK__.invoke(command, args).catch(function () {});
    }

    function isAllowedUrl(address) {
      let url;
      try {
        url = new URL(address, window.location.href);
      } catch (_) {
        return false;
      }
      const page = window.location;
      if (url.hostname !== '' && url.protocol === page.protocol && url.hostname === page.hostname && url.port === page.port)
        return true;
      if (url.protocol !== 'https:')
        return false;
      const host = url.hostname.toLowerCase();
      return ALLOWED_DOMAINS.some(function (domain) {
        return host === domain || host.endsWith('.' + domain);
      });
    }

    function fileNameOf(response, address) {
      let filename = 'download';
      const disposition = response.headers.get('Content-Disposition');
      if (disposition) {
        const extended = /filename\*=([^']*)'[^']*'(.*)$/i.exec(disposition);
        const plain = /filename=["']?([^"';\n]*)/i.exec(disposition);
        if (extended) {
          try {
            // The value's bytes are in the charset it names: a Latin-1 name decodes byte by
            // byte, as the engine's own downloads decode it.
            filename = /^(iso-8859-1|latin1)$/i.test(extended[1].trim())
              ? extended[2].replace(/%([0-9a-f]{2})/gi, function (_, hex) { return String.fromCharCode(parseInt(hex, 16)); })
              : decodeURIComponent(extended[2]);
          } catch (_) {
            filename = extended[2];
          }
        } else if (plain) {
          filename = plain[1].trim();
        }
      } else {
        const segment = address.split('/').pop().split('?')[0];
        filename = segment || 'download';
      }
      return filename;
    }

    // The body goes to the native side in batches of up to DOWNLOAD_BATCH_BYTES, and the
    // next batch is read while one is written: each call costs a round trip, so pieces as
    // small as the network hands out would make the bridge the bottleneck. One append is in
    // flight at a time, so they arrive in order, and the page holds at most two batches.
    const DOWNLOAD_BATCH_BYTES = 1048576;

    function joinPieces(pieces, size) {
      if (pieces.length === 1)
        return pieces[0];
      const batch = new Uint8Array(size);
      let at = 0;
      for (const piece of pieces) {
        batch.set(piece, at);
        at += piece.length;
      }
      return batch;
    }

    async function streamDownload(response, filename, address) {
      const downloadId = await window.__VELK__.invoke('init_chunked_download', { filename: filename });
      let writing = Promise.resolve();
      try {
        let totalBytes = 0;
        let pieces = [];
        let size = 0;
        const send = async function () {
          const chunk = joinPieces(pieces, size);
          pieces = [];
          size = 0;
          await writing;
          writing = window.__VELK__.invoke('append_download_chunk', { downloadId: downloadId, chunk: chunk });
          // Awaited before the next batch goes or the download ends; seen here too, so that
          // a failure is not reported as unhandled while the next batch is read.
          writing.catch(function () {});
        };
        const reader = response.body.getReader();
        for (;;) {
          const piece = await reader.read();
          if (piece.done)
            break;
          pieces.push(piece.value);
          size += piece.value.length;
          totalBytes += piece.value.length;
          if (size >= DOWNLOAD_BATCH_BYTES)
            await send();
        }
        if (size > 0)
          await send();
        await writing;
        await window.__VELK__.invoke('finalize_chunked_download', { downloadId: downloadId, filename: filename, totalBytes: totalBytes });
      } catch (error) {
        // A write still under way ends before the cancel, which would otherwise overtake it.
        await writing.catch(function () {});
        try {
          await window.__VELK__.invoke('cancel_chunked_download', { downloadId: downloadId });
        } catch (cleanupError) {
          console.error('VELK Desktop: Failed to cleanup incomplete download', downloadId, cleanupError);
        }
        console.error('VELK Desktop: Error during download streaming for', address, error);
        throw error;
      }
    }

    async function downloadFile(address) {
      try {
        const response = await fetch(address, { credentials: 'include' });
        if (!response.ok)
          throw new Error('Download failed: ' + response.status + ' ' + response.statusText);
        await streamDownload(response, fileNameOf(response, address), address);
      } catch (error) {
        const reason = error && error.message ? error.message : String(error);
        // The engine's own words ("Load failed") do not say what failed: they follow the
        // program's, as a refused answer's status does.
        const message = reason.startsWith('Download failed: ') ? reason : 'Download failed: ' + reason;
        try {
          await window.__VELK__.invoke('emit_download_failed', { url: address, error: message });
        } catch (emitError) {
          console.error('VELK Desktop: Failed to emit download failure event for', address, emitError);
        }
      }
    }

    function leftToPage(target, link) {
      let element = target;
      for (let step = 0; step < MAX_PARENT_TRAVERSAL_DEPTH && element && element !== link; step++) {
        if (window.getComputedStyle(element).cursor === 'pointer') {
          let ancestor = element.parentElement;
          for (let up = 0; up < MAX_PARENT_TRAVERSAL_DEPTH && ancestor; up++) {
            if (ancestor.tagName.toLowerCase() === 'a' && ancestor.hasAttribute('download')) {
              const name = (ancestor.getAttribute('download') || '').toLowerCase();
              if (previewFileTypes.some(function (type) { return name.indexOf(type) !== -1; }))
                return true;
            }
            ancestor = ancestor.parentElement;
          }
        }
        if (interactiveTags.indexOf(element.tagName.toLowerCase()) !== -1)
          return true;
        element = element.parentElement;
      }
      return false;
    }

    function handleAnchorClick(event) {
      if (event.defaultPrevented)
        return;
      const target = event.target instanceof Element ? event.target : null;
      const link = target ? target.closest('a[href]') : null;
      if (!link || leftToPage(target, link))
        return;
      const href = link.getAttribute('href');
      if (!href)
        return;
      let address;
      try {
        address = new URL(href, window.location.href).href;
      } catch (_) {
        return;
      }
      if (link.hasAttribute('download')) {
        event.preventDefault();
        event.stopPropagation();
        if (hasBridge())
          downloadFile(address);
        return;
      }
      const linkTarget = link.getAttribute('target');
      const newTab = linkTarget === '_blank' || linkTarget === '_new' || event.ctrlKey || event.metaKey;
      if (!isAllowedUrl(address)) {
        event.preventDefault();
        event.stopPropagation();
        if (hasBridge())
          invokeIgnoringRejection('emit_open_external_url', { url: address });
        return;
      }
      if (newTab) {
        event.preventDefault();
        event.stopPropagation();
        if (hasBridge())
          invokeIgnoringRejection('emit_open_new_tab', { url: address });
      }
    }

    function patchWindowOpen() {
      if (window.__windowOpenPatched)
        return;
      window.__windowOpenPatched = true;
      const mockWindow = {
        closed: false,
        close: function () { mockWindow.closed = true; },
        focus: function () {},
        blur: function () {},
        postMessage: function () {}
      };
      window.open = function (url, target) {
        try {
          // No address means a blank window for the page to write into: nothing to open.
          if (url === undefined || url === null || url === '')
            return mockWindow;
          const address = new URL(url, window.location.href).href;
          const name = target === undefined || target === null || target === '' ? '_self' : String(target);
          const newContext = name !== '_self' && name !== '_parent' && name !== '_top';
          if (!isAllowedUrl(address)) {
            if (hasBridge())
              invokeIgnoringRejection('emit_open_external_url', { url: address });
            return mockWindow;
          }
          if (newContext) {
            if (hasBridge())
              invokeIgnoringRejection('emit_open_new_tab', { url: address });
            return mockWindow;
          }
          window.location.href = address;
          return window;
        } catch (_) {
          if (hasBridge())
            invokeIgnoringRejection('emit_open_external_url', { url: String(url) });
          return mockWindow;
        }
      };
    }

    function initializeUrlGuards() {
      document.removeEventListener('click', handleAnchorClick, true);
      document.addEventListener('click', handleAnchorClick, true);
      patchWindowOpen();
    }

    window.addEventListener('DOMContentLoaded', initializeUrlGuards);
    window.addEventListener('load', initializeUrlGuards);
    initializeUrlGuards();
  });

  // 10. Focus reporting.
  section('focus reporting', function () {
    function notifyFocus() {
      window.__VELK__.invoke('set_focused_webview', { tabId: tabId() }).catch(function (error) {
        console.error('Failed to notify focus:', error);
      });
    }

    window.addEventListener('focus', notifyFocus);
    document.addEventListener('mousedown', notifyFocus, true);
    if (document.hasFocus())
      notifyFocus();
  });
})();
