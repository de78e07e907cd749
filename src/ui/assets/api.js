// The pages talk to their own loopback server only. The window opens the page
// with the access token in the address fragment; it is moved into session
// storage at once so that it leaves the address bar and survives a reload.

const tokenKey = 'tarnel-token';
let token = null;

export function accessToken() {
  if (token === null) {
    const fragment = window.location.hash.slice(1);
    token = fragment || sessionStorage.getItem(tokenKey) || '';
    sessionStorage.setItem(tokenKey, token);
    if (fragment) {
      history.replaceState(null, '', window.location.pathname);
    }
  }
  return token;
}

// GET without a body, POST with one. A refusal carries its message in
// `Error`; `fallback` names the failure when the server gave none.
export async function api(path, body, fallback = 'Ошибка запроса') {
  const response = await fetch('/api/' + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: {
      Authorization: 'Bearer ' + accessToken(),
      'Content-Type': 'application/json',
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) {
    throw new Error((reply && reply.Error) || fallback);
  }
  return reply;
}
