/*
 * Holds the page's half of the bridge as one string of JavaScript. Calls leave through invoke as
 * JSON text and come back as a promise, settled from a pair such as [1, value] or [0, error]. In
 * the other direction the application calls _deliver for channel messages and _event for events,
 * which find their targets in the channels and listeners maps. Both maps live and die with the
 * document, so a reload starts with empty ones.
 */
#include "bridge_script.hpp"

namespace app_shell {

// The listener is stored before the listen call is sent, so an event that arrives ahead of the
// answer is not lost; a refused call removes it again. A channel travels in arguments as its id
// and the page's UUID, and deliver drops batches meant for another document, whose ids would also
// start at 1. In deliver, the offset moves on even for an unknown channel, or later byte messages
// would read the wrong characters: in [[9, null, 2], [1, null, 3]] channel 1 reads from offset 2.
// A handler that throws is logged and does not stop the rest.
const std::string_view kBridgeScript = R"JS((() => {
  "use strict";
  if (window.__JEQ__ || !window.webkit || !window.webkit.messageHandlers.jeq) return;
  const handler = window.webkit.messageHandlers.jeq;
  const post = handler.postMessage.bind(handler);
  // Tells this document's channels from those of the document before a reload.
  const page = crypto.randomUUID();

  const invoke = (cmd, args) => {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer
        ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message = JSON.stringify({ cmd, raw: Array.from(bytes) });
    } else {
      message = JSON.stringify({ cmd, args: args === undefined ? {} : args });
    }
    return post(message).then((text) => {
      const [ok, value] = JSON.parse(text);
      if (ok) return value;
      throw value;
    });
  };

  const channels = new Map();
  let nextChannel = 1;
  class Channel {
    #id;
    constructor(onmessage) {
      this.#id = nextChannel++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.#id, this);
    }
    get id() { return this.#id; }
    toJSON() { return { __jeq_channel: this.#id, page }; }
  }

  const listeners = new Map();
  let nextListener = 1;
  const listen = async (event, handler) => {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    try {
      await invoke("plugin:event|listen", { event, id });
    } catch (e) {
      listeners.get(event).delete(id);
      throw e;
    }
    return () => {
      const forEvent = listeners.get(event);
      if (forEvent && forEvent.delete(id)) invoke("plugin:event|unlisten", { event, id }).catch(() => {});
    };
  };

  // A byte message comes as [id, null, count], its bytes the next count
  // characters of `bytes`, one each; U+0100 stands for 0, and a Uint8Array
  // keeps only the low byte of what it is given.
  const deliver = (forPage, batch, bytes) => {
    if (forPage !== page) return;
    let at = 0;
    for (const entry of batch) {
      const channel = channels.get(entry[0]);
      let message = entry[1];
      if (entry.length === 3) {
        const count = entry[2];
        if (channel) {
          const value = new Uint8Array(count);
          for (let i = 0; i < count; i++) value[i] = bytes.charCodeAt(at + i);
          message = { kind: "data", value };
        }
        at += count;
      }
      if (!channel) continue;
      try { channel.onmessage(message); } catch (e) { console.error(e); }
    }
  };
  const emitted = (name, payload) => {
    const forEvent = listeners.get(name);
    if (!forEvent) return;
    for (const h of [...forEvent.values()]) {
      try { h(payload); } catch (e) { console.error(e); }
    }
  };

  // Outside links that ask for a new window (target _blank, Ctrl or Shift)
  // open in the default browser instead of the web view.
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.composedPath().find((el) => el instanceof Element && el.closest && el.closest("a"));
    const a = link && link.closest("a");
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    const url = new URL(a.href);
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    e.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });

  Object.defineProperty(window, "__JEQ__", {
    value: Object.freeze({ invoke, listen, Channel, _deliver: deliver, _event: emitted }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

}  // namespace app_shell
