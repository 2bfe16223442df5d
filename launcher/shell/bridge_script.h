// The script that the window injects into the page before the page's own scripts run.
// It defines window.__ZQR__: invoke (commands), listen (events) and dialog (folder picker
// and confirmation box, on their own channel).
#pragma once

namespace launcher {

// Gives the page promise-based calls into native code and a local registry of event listeners, and
// publishes them as read-only window properties. invoke posts a name and arguments and unpacks the
// answer by its first character: "1true" resolves to true, "0busy" rejects with "busy". Dialog
// answers skip unpack and arrive as plain values. Native code runs the listeners through
// __ZQR_EMIT__; emit walks a copy of the set, so a callback may unlisten itself, and one that
// throws does not stop the rest. The first line does nothing where the bridge already exists or
// there are no message handlers.
inline constexpr const char* kBridgeScript = R"JS(
(() => {
  if (window.__ZQR__ || !window.webkit || !window.webkit.messageHandlers) return;
  const handlers = window.webkit.messageHandlers;
  const listeners = new Map();
  let nextListener = 1;

  // Native answers are "1" + JSON value or "0" + failure text.
  const unpack = (answer) => {
    const text = String(answer);
    if (text.charAt(0) === '1') return JSON.parse(text.slice(1));
    return Promise.reject(text.slice(1));
  };

  const invoke = (name, args) =>
    handlers.zqrInvoke
      .postMessage({ name: String(name), args: args === undefined ? {} : args })
      .then(unpack);

  const listen = (eventName, callback) => {
    const id = nextListener++;
    const key = String(eventName);
    if (!listeners.has(key)) listeners.set(key, new Map());
    listeners.get(key).set(id, callback);
    return Promise.resolve(() => {
      const set = listeners.get(key);
      if (set) set.delete(id);
    });
  };

  const emit = (eventName, payload) => {
    const set = listeners.get(eventName);
    if (!set) return;
    for (const callback of Array.from(set.values())) {
      try {
        callback({ event: eventName, payload });
      } catch (e) {
        console.error(e);
      }
    }
  };

  const dialog = Object.freeze({
    open: (options) => {
      const o = options || {};
      return handlers.zqrDialog.postMessage({
        kind: 'open',
        directory: !!o.directory,
        multiple: !!o.multiple,
        title: o.title === undefined ? '' : String(o.title),
      });
    },
    confirm: (message, options) => {
      const o = typeof options === 'string' ? { title: options } : options || {};
      return handlers.zqrDialog
        .postMessage({
          kind: 'confirm',
          message: String(message),
          title: o.title === undefined ? '' : String(o.title),
          type: o.kind === undefined ? 'info' : String(o.kind),
        })
        .then((answer) => answer === true);
    },
  });

  Object.defineProperty(window, '__ZQR_EMIT__', { value: emit });
  Object.defineProperty(window, '__ZQR__', {
    value: Object.freeze({ invoke, listen, dialog }),
  });
})();
)JS";

}  // namespace launcher
