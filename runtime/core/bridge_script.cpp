/*
 * Builds the script that gives a page its calls and events, by filling three placeholders in a
 * fixed template. In the script, invoke() numbers a call, encode() splits it into a line and an
 * optional byte body, and the transport posts both. The reply comes back through the promise the
 * transport returned, or through receive(), which finds the waiting call in the pending map by its
 * id. Events also arrive at receive() and are matched to handlers in the callbacks map. Calls and
 * callbacks draw their ids from one counter, and a document that already has the bridge keeps its
 * first one.
 */
#include "core/bridge_script.hpp"

namespace runtime {

namespace {

// The page bridge. The page can always replace what it sees of it; the bridge guards the
// native side against nothing but malformed calls, which the core rejects. What a caller
// may do is decided natively from the web view the message came from, never from the page.
constexpr char bridge_template[] = R"JS((function () {
  'use strict';
  if (window.__VELK__) return;
  const post = (@TRANSPORT@)(receive);
  const apply = Reflect.apply, then = Promise.prototype.then;
  const metadata = Object.freeze({ windowLabel: @WINDOW@, webviewLabel: @WEBVIEW@ });
  let nextId = 1;
  const pending = new Map();
  const callbacks = new Map();

  // Arguments this large travel beside the message's JSON: a text after its line, bytes as
  // a body of their own that the transport carries. Below, writing and reading them as JSON
  // costs less than the separate way.
  const LONG_TEXT = 8192;
  const LONG_BYTES = 65536;

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function isBinary(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  // A view of exactly the bytes, over a buffer that holds nothing else and is not shared:
  // a body is copied whole into the transport, buffer and all.
  function asBytes(value) {
    const bytes = value instanceof ArrayBuffer ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return bytes.buffer instanceof ArrayBuffer && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
  }

  function isLongText(value) {
    return typeof value === 'string' && value.length >= LONG_TEXT
      && (typeof value.isWellFormed !== 'function' || value.isWellFormed());
  }

  // Puts `bytes` into `message` as its byte body, inline or beside it; returns the body that
  // goes beside, if any.
  function attach(message, bytes) {
    if (bytes.byteLength < LONG_BYTES) {
      message.bytes = toBase64(bytes);
      return undefined;
    }
    message.body = bytes.byteLength;
    return bytes;
  }

  // The call's text, and the byte body that goes beside it, if any.
  function encode(id, cmd, args) {
    const message = { id, cmd: String(cmd) };
    let body;
    let text;
    if (isBinary(args)) body = attach(message, asBytes(args));
    else {
      message.payload = args === undefined ? {} : args;
      if (args && typeof args === 'object' && !Array.isArray(args)) {
        // One binary argument travels as the call's byte body, one long text after the
        // message's line; the other arguments stay in the payload.
        // A text moves out of a plain object only: JSON.stringify would write any other
        // through its toJSON.
        const prototype = Object.getPrototypeOf(args);
        const plain = (prototype === Object.prototype || prototype === null) && typeof args.toJSON !== 'function';
        let binaryKey, textKey;
        for (const key of Object.keys(args)) {
          const value = args[key];
          if (binaryKey === undefined && isBinary(value)) binaryKey = key;
          else if (plain && textKey === undefined && isLongText(value)) textKey = key;
        }
        if (binaryKey !== undefined || textKey !== undefined) {
          message.payload = Object.assign({}, args);
          if (binaryKey !== undefined) {
            delete message.payload[binaryKey];
            message.bytesKey = binaryKey;
            body = attach(message, asBytes(args[binaryKey]));
          }
          if (textKey !== undefined) {
            text = args[textKey];
            delete message.payload[textKey];
            message.textKey = textKey;
          }
        }
      }
    }
    let line = JSON.stringify(message);
    if (text !== undefined) line += '\n' + text;
    return { line, body };
  }

  function invoke(cmd, args) {
    const id = nextId++;
    let answer;
    try {
      const { line, body } = encode(id, cmd, args);
      answer = post(line, body);
    } catch (error) { return Promise.reject(String(error)); }
    // The transport's own way back: the promise of this call's reply text. Otherwise the
    // reply comes through receive(), which the transport never calls before post() returns.
    if (answer !== undefined) return apply(then, answer, [settle, unanswered]);
    return new Promise((resolve, reject) => { pending.set(id, { resolve, reject }); });
  }

  // A reply's header is JSON; a reply whose value is text carries it after the header's
  // line, as it is. Anything else gives undefined.
  function readReply(text) {
    const cut = text.indexOf('\n');
    let message;
    try { message = JSON.parse(cut < 0 ? text : text.slice(0, cut)); } catch (error) { return undefined; }
    if (cut >= 0) {
      if (!message || message.text !== true) return undefined;
      message.value = text.slice(cut + 1);
    }
    return message;
  }

  const NO_ANSWER = 'the native side did not answer the call';

  function settle(text) {
    const message = typeof text === 'string' ? readReply(text) : undefined;
    if (!message || message.kind !== 'reply') throw NO_ANSWER;
    if (message.ok) return message.value;
    throw message.value;
  }

  function unanswered(reason) {
    throw NO_ANSWER + ': ' + String(reason);
  }

  function transformCallback(fn, once) {
    const id = nextId++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }

  function unlisten(event, eventId) {
    return invoke('plugin:event|unlisten', { event, eventId });
  }

  function listenTarget(options) {
    return options && typeof options.target === 'string'
      ? { kind: 'Webview', label: options.target } : { kind: 'Any' };
  }

  function stopper(event, handlerId, eventId) {
    return async () => { callbacks.delete(handlerId); await unlisten(event, eventId); };
  }

  async function listen(event, handler, options) {
    const handlerId = transformCallback(handler);
    try {
      const eventId = await invoke('plugin:event|listen', { event, target: listenTarget(options), handler: handlerId });
      return stopper(event, handlerId, eventId);
    } catch (error) { callbacks.delete(handlerId); throw error; }
  }

  // Several listeners in one call: [{ event, handler, options }] -> their removals, in order.
  async function listenAll(entries) {
    const listeners = Array.from(entries, (entry) => ({
      event: entry.event, target: listenTarget(entry.options), handler: transformCallback(entry.handler) }));
    try {
      const ids = await invoke('plugin:event|listen', { listeners });
      return listeners.map((listener, i) => stopper(listener.event, listener.handler, ids[i]));
    } catch (error) {
      for (const listener of listeners) callbacks.delete(listener.handler);
      throw error;
    }
  }

  async function once(event, handler, options) {
    let stop = null;
    let done = false;
    stop = await listen(event, (e) => {
      if (done) return;
      done = true;
      if (stop) stop();
      handler(e);
    }, options);
    return stop;
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target, event, payload: payload === undefined ? null : payload });
  }

  function receive(message) {
    if (typeof message === 'string') message = readReply(message);
    if (!message || typeof message !== 'object') return;
    if (message.kind === 'reply') {
      const entry = pending.get(message.id);
      if (!entry) return;
      pending.delete(message.id);
      if (message.ok) entry.resolve(message.value); else entry.reject(message.value);
    } else if (message.kind === 'event') {
      const entry = callbacks.get(message.handler);
      if (!entry) return;
      if (entry.once) callbacks.delete(message.handler);
      try { entry.fn({ event: message.event, id: message.id, payload: message.payload }); }
      catch (error) { console.error(error); }
    }
  }

  const api = Object.freeze({ invoke, transformCallback, listen, listenAll, once, unlisten, emit, emitTo, metadata });
  Object.defineProperty(window, '__VELK__', { value: api, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__VELK_IPC__', { value: Object.freeze({ receive }), enumerable: false, configurable: false, writable: false });
})();
)JS";

// Changes the text in place and goes through it once from left to right. The searched string must
// not be empty: an empty one matches at every position, and the loop would not end. Neither view
// may point into the text itself, because a replacement can move or overwrite its characters. When
// nothing matches, the text stays as it was.
void replace_all(std::string& text, std::string_view what, std::string_view with)
{
    // The search goes on behind the inserted text, not at its start, so a replacement that
    // contains the searched string is not expanded again. Replacing "@W@" by "x@W@x" in "a@W@b"
    // puts the match at 1 and resumes at 1 + 5 = 6, on the final "b"; resuming at 1 would find the
    // new "@W@" and never finish.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

// The transport's text has to be an expression for a function, not a statement, as the template
// wraps it in parentheses and calls it at once with receive. What that call returns becomes
// post(line, body). Post must return either undefined, after which the reply is expected through
// receive(), or a real Promise of the reply's text, since the script applies
// Promise.prototype.then to it directly. While it is being set up, the transport must not deliver
// a reply or an event: the maps that receive() looks in are declared further down in the script
// and cannot be used yet.
std::string bridge_script(std::string const& transport_js, std::string const& window_label, std::string const& webview_label)
{
    // A copy for this web view, since the template is constant and shared by every call. The
    // placeholders are plain text to the C++ compiler, so renaming one in the template without
    // changing it below leaves it standing in the script, where it is not valid JavaScript and
    // keeps the whole bridge from starting.
    std::string script = bridge_template;
    // Goes in unquoted, because it is code and not a value. As it is placed before the labels, a
    // label placeholder inside the transport's own text is filled by the two replacements that
    // follow.
    replace_all(script, "@TRANSPORT@", transport_js);
    // Labels go in last and as JSON strings, so no label can break out of its literal.
    replace_all(script, "@WINDOW@", to_json_text(Json(window_label)));
    // The template has no quotes around the placeholder, as the JSON text brings its own: the
    // label main arrives as "main", quotes included, and becomes a string value in the metadata
    // object.
    replace_all(script, "@WEBVIEW@", to_json_text(Json(webview_label)));
    return script;
}

} // namespace runtime
