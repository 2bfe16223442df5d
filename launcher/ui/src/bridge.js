// The only way from the page to the native launcher. The native side defines
// window.__ZQR__ before the page's scripts run; page tests put a double in its
// place. Every call returns a promise, and a missing or throwing bridge turns
// into a rejected one, so callers handle one kind of failure.

function native() {
  const bridge = globalThis.window?.__ZQR__;
  if (!bridge) throw new Error('The launcher bridge is not available.');
  return bridge;
}

export async function invoke(name, args) {
  return native().invoke(name, args);
}

// Resolves with a function that ends the subscription.
export async function listen(eventName, callback) {
  return native().listen(eventName, callback);
}

export async function pickFolder(title) {
  return native().dialog.open({ directory: true, multiple: false, title });
}

export async function confirmWarning(message, title) {
  return native().dialog.confirm(message, { title, kind: 'warning' });
}

// A failure of the native side is its text; anything else is shown by its message.
export function failureText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
