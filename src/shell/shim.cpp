/*
 * Builds the script that links the page to the native side. In it, invoke posts the token and a
 * JSON command, then unwraps the reply into a value or a rejection; listen registers through
 * invoke and keeps handlers by event and id, where __dispatch finds them. The C++ part only fills
 * two placeholders in the fixed text.
 */
#include "shell/shim.hpp"

namespace quillmoor::shell {

std::string bridge_shim_script(std::string_view frame_token) {
    // A second injection into the same window does nothing. A late failure reading
    // quillmoor-late-reply:{"ok":true,"value":3} resolves to 3, and a failure without the mark is
    // rethrown. A handler is stored only once its id has arrived, so earlier events miss it.
    // Dispatch walks a copy of the ids: handlers may unlisten during it, those already removed are
    // skipped, and one that throws does not stop the rest.
    static constexpr std::string_view SCRIPT = R"JS((function () {
  'use strict';
  if (window.__quillmoor) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.quillmoor;
  var token = '@FRAME_TOKEN@';
  var listeners = new Map();

  var lateMark = '@LATE_MARK@';

  function read(reply) {
    var answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  // An answer given after its message was handled comes as the failure of
  // the message's promise, its text the reply behind the mark.
  function readLate(failure) {
    var text = failure && failure.message;
    if (typeof text !== 'string' || text.lastIndexOf(lateMark, 0) !== 0) throw failure;
    return read(text.slice(lateMark.length));
  }

  function invoke(cmd, args) {
    if (!channel) return Promise.reject('The native bridge is not available');
    var message = JSON.stringify({ cmd: String(cmd), args: args == null ? {} : args });
    return channel.postMessage(token + message).then(read, readLate);
  }

  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' } }).then(function (id) {
      var group = listeners.get(event);
      if (!group) listeners.set(event, (group = new Map()));
      group.set(id, handler);
      var released = false;
      return function unlisten() {
        if (released) return;
        released = true;
        group.delete(id);
        invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    });
  }

  function dispatch(event, payload) {
    var group = listeners.get(event);
    if (!group) return;
    Array.from(group.keys()).forEach(function (id) {
      var handler = group.get(id);
      if (!handler) return;
      try {
        handler({ event: event, id: id, payload: payload });
      } catch (e) {
        console.error('Event handler for ' + event + ' failed', e);
      }
    });
  }

  function convertFileSrc(path) {
    return 'asset://localhost/' + encodeURIComponent(path);
  }

  // Links opened in a new window, or with Control or Shift held, go to the
  // system's default handler instead of replacing the interface.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var anchor = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(anchor.href); } catch (err) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) {
      console.error('Failed to open link', err);
    });
  });

  Object.defineProperty(window, '__quillmoor', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      convertFileSrc: convertFileSrc,
      platform: 'linux',
      __dispatch: dispatch
    }),
    writable: false,
    configurable: false
  });
})();
)JS";
    static constexpr std::string_view TOKEN_SLOT = "@FRAME_TOKEN@";
    static constexpr std::string_view LATE_SLOT = "@LATE_MARK@";
    std::string script(SCRIPT);
    // The token lands unescaped inside a single-quoted literal, so it must hold no quote,
    // backslash or line break. Only the first match is replaced, and both slots must stay in the
    // script: a failed find would make replace throw std::out_of_range.
    script.replace(script.find(TOKEN_SLOT), TOKEN_SLOT.size(), frame_token);
    script.replace(script.find(LATE_SLOT), LATE_SLOT.size(), LATE_REPLY_MARK);
    return script;
}

} // namespace quillmoor::shell
