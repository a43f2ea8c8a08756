// Injected by the shell into the application's page before the page's own scripts run.
// Gives the page window.__MIROVEL__.invoke and makes marked elements move the window.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.mirovel;
  if (!channel || window.__MIROVEL__) return;
  const post = channel.postMessage.bind(channel);

  // Resolves with the command's JSON result; rejects with its error value. The shell answers
  // with the JSON text of {ok, value | error}, parsed here so that members keep the order
  // the program wrote them in.
  async function invoke(name, args) {
    if (typeof name !== "string") throw "a command name must be a string";
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const call = raw ? { name, bytes: true } : { name, args: args === undefined ? {} : args };
    let text;
    try {
      text = await post(JSON.stringify(call));
    } catch (error) {
      throw String(error && error.message ? error.message : error);
    }
    let answer;
    try {
      answer = typeof text === "string" ? JSON.parse(text) : undefined;
    } catch (error) {
      throw "the answer is not valid JSON";
    }
    if (answer && answer.ok === true) return answer.value;
    throw answer ? answer.error : "the call ended without an answer";
  }

  Object.defineProperty(window, "__MIROVEL__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Window move: a press of the main button in a marked element (not on a control) arms the
  // move, which starts on the first movement with the button held, so that a double click
  // still reaches the element and maximises or restores the window.
  const REGION = '[data-mirovel-drag-region="deep"]';
  const CONTROLS = 'button, a, input, select, textarea, label, summary, [tabindex], [contenteditable=""], [contenteditable="true"]';
  let armed = false;

  function inDragRegion(target) {
    if (!(target instanceof Element)) return false;
    const region = target.closest(REGION);
    if (!region) return false;
    const control = target.closest(CONTROLS);
    return !(control && region.contains(control));
  }

  window.addEventListener("mousedown", (event) => {
    armed = event.button === 0 && event.detail < 2 && inDragRegion(event.target);
  }, true);
  window.addEventListener("mousemove", (event) => {
    if (!armed) return;
    armed = false;
    if ((event.buttons & 1) === 1) invoke("start_dragging", {}).catch(() => {});
  }, true);
  window.addEventListener("mouseup", () => { armed = false; }, true);
  window.addEventListener("dblclick", (event) => {
    if (event.button === 0 && inDragRegion(event.target)) {
      invoke("plugin:window|internal_toggle_maximize", {}).catch(() => {});
    }
  }, true);
})();
