"""The sign-in portal: a sign-in form, the applications page that needs the session, the
authorisation at the token service with its callback, and a silent-renew page.

The setting "portal-signin" picks what "/" does: "form" (default) shows the form,
"browser" starts the authorisation at the token service, "browser-unknown-client" starts
one that the token service refuses."""

import html
import json

from rig import STORE, Router, page, page_record, redirect, setting, with_query

from . import names

NAMES = [names.PORTAL]
ROUTER = Router()

USER = "tester"
PASSWORD = "rig-password"
SESSION_COOKIE = "velk_session"
CLIENT_ID = "velk-portal"
CALLBACK = f"https://{names.PORTAL}/signin-oidc"

# The applications the portal offers: the kinds the picker tells apart, one without a
# title, one whose product domain appears only in its query, and one outside both domains.
SHORTCUTS = [
    {"title": "Cluster manager", "subtitle": "Clusters of the rig", "uri": f"https://{names.CLUSTER_MANAGER}:443/",
     "type": 3, "memberId": 11, "siloId": 21, "siloType": 1},
    {"title": "Rig application", "subtitle": "The hosted application stand-in", "uri": f"https://{names.APPLICATION}:443/home",
     "type": 4, "memberId": 12, "siloId": 22, "siloType": 2},
    {"subtitle": "An entry without a title", "uri": f"https://{names.APPLICATION}/untitled/", "type": 4,
     "memberId": 13, "siloId": 23, "siloType": 2},
    {"title": "Shared files", "uri": f"https://{names.FILE_SHARING}/", "type": 5, "memberId": 14, "siloId": 24, "siloType": 3},
    {"title": "Query only", "subtitle": "Its domain is only in the query",
     "uri": f"https://{names.OUTSIDE}/?next=https://{names.APPLICATION}/", "type": 4, "memberId": 15, "siloId": 25, "siloType": 2},
    {"title": "Outside", "uri": f"https://{names.OUTSIDE}/", "type": 4, "memberId": 16, "siloId": 26, "siloType": 2},
]


def session_cookie(user):
    token = STORE.issue("session", user)
    return ("Set-Cookie", f"{SESSION_COOKIE}={token}; Domain={names.PRODUCT_DOMAIN}; Path=/; Secure; HttpOnly; SameSite=Lax")


def signed_in(request):
    return STORE.get("session", request.cookies.get(SESSION_COOKIE, "")) is not None


def authorize_url(client_id=CLIENT_ID, callback=CALLBACK, prompt=None):
    state = STORE.issue("portal-state", callback)
    query = {"client_id": client_id, "redirect_uri": callback, "response_type": "code", "scope": "openid profile",
             "state": state}
    if prompt:
        query["prompt"] = prompt
    return with_query(f"https://{names.TOKEN_SERVICE}/connect/authorize", **query)


# The form reports once it is on screen (loaded, in a view that is shown), with the centre of
# its user field in CSS pixels of the viewport, so that a test types into it only then; and
# then its state as it changes (the field with the focus, the user typed, the password's
# length), so that a test goes on to the next key only once the last one has arrived. Each
# load of the form has its own id, which its records carry.
FORM_SHOWN_SCRIPT = """<script>
const formLoad = Math.random().toString(36).slice(2);
const recordForm = (event, value) => fetch('/rig/record', { method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ event, page: location.href, value: { load: formLoad, ...value } }) }).catch(() => {});
function formShown() {
  if (document.hidden) return;
  document.removeEventListener('visibilitychange', formShown);
  const r = document.getElementById('user').getBoundingClientRect();
  recordForm('form-shown', { user: [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] });
}
function formState() {
  recordForm('form-state', { focused: document.activeElement ? document.activeElement.id : '',
    user: document.getElementById('user').value, password: document.getElementById('password').value.length });
}
addEventListener('load', () => {
  document.addEventListener('visibilitychange', formShown);
  document.addEventListener('focusin', formState);
  document.addEventListener('input', formState);
  formShown();
});
</script>"""


# The portal tells the shell which environment the user is in, as a hosted page may.
ENVIRONMENT_SCRIPT = """<script>
addEventListener('load', () => {
  const record = (value) => fetch('/rig/record', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ event: 'environment', page: location.href, value }) }).catch(() => {});
  if (!window.__VELK__) return record({ outcome: 'no bridge' });
  // Recorded before the call goes: the shell may close this view as soon as it has the
  // answer, before the page could record that.
  record({ outcome: 'calling', environmentUrl: ENVIRONMENT }).then(() =>
    window.__VELK__.invoke('save_environment_url', { environmentUrl: ENVIRONMENT }).then(
      () => record({ outcome: 'answered', environmentUrl: ENVIRONMENT }),
      (error) => record({ outcome: 'refused', error: String(error) })));
});
</script>"""


def sign_in_form(error=""):
    notice = f"<p id='error' style='color:#b00'>{html.escape(error)}</p>" if error else ""
    environment = setting("portal-environment", "")
    head = FORM_SHOWN_SCRIPT
    if environment:
        head += f"<script>const ENVIRONMENT = {json.dumps(environment)};</script>" + ENVIRONMENT_SCRIPT
    return page("Sign in", f"""<h1>Sign in to the rig portal</h1>{notice}
<form method="post" action="/Account/Login">
  <label>User <input id="user" name="user" autocomplete="off"></label>
  <label>Password <input id="password" name="password" type="password"></label>
  <button id="submit" type="submit">Sign in</button>
</form>
<p><a id="browser-signin" href="/?signin=browser">Sign in with the token service</a></p>""", head=head)


ROUTER.route("/rig/record", methods=("POST",))(page_record)


@ROUTER.route("/")
def home(request):
    mode = request.arg("signin") or setting("portal-signin", "form")
    if signed_in(request):
        return redirect("/Apps")
    if mode == "browser":
        return redirect(authorize_url())
    if mode == "browser-unknown-client":
        return redirect(authorize_url(client_id="unknown-client"))
    return sign_in_form()


@ROUTER.route("/Account/Login", methods=("POST",))
def sign_in(request):
    form = request.form()
    if form.get("user") != USER or form.get("password") != PASSWORD:
        return sign_in_form("Wrong user name or password")
    return redirect("/Apps", [session_cookie(USER)])


@ROUTER.route("/signin-oidc")
def sign_in_callback(request):
    # The code must be one the token service issued for this portal, and the state one this
    # portal sent: a hand-over that loses or mangles either fails here, visibly.
    grant = STORE.take("code", request.arg("code", ""))
    state = STORE.take("portal-state", request.arg("state", ""))
    if request.arg("error"):
        return page("Sign-in failed", f"<h1>Sign-in failed</h1><p id='error'>{html.escape(request.arg('error'))}</p>", 400)
    if not grant or grant["client_id"] != CLIENT_ID:
        return page("Sign-in failed", "<h1>Sign-in failed</h1><p id='error'>unknown code</p>", 400)
    if state is None or state != CALLBACK:
        return page("Sign-in failed", "<h1>Sign-in failed</h1><p id='error'>unknown state</p>", 400)
    return redirect("/Apps", [session_cookie(grant["user"])])


@ROUTER.route("/Apps")
def applications(request):
    if not signed_in(request):
        return redirect("/")
    listing = "" if request.arg("shortcuts") == "none" else f"<script>window.shortcuts = {json.dumps(SHORTCUTS)};</script>"
    items = "".join(f"<li><a href='{html.escape(entry['uri'])}'>{html.escape(entry.get('title', '(no title)'))}</a></li>"
                    for entry in SHORTCUTS)
    return page("Apps", f"<h1>Your applications</h1><ul>{items}</ul>{listing}")


@ROUTER.route("/silent-renew")
def silent_renew(request):
    source = html.escape(authorize_url(callback=f"https://{names.PORTAL}/silent-callback", prompt="none"))
    return page("Silent renew", f"<h1>Silent renew</h1><iframe id='renew' src='{source}' style='display:none'></iframe>")


@ROUTER.route("/silent-callback")
def silent_callback(request):
    outcome = html.escape(request.arg("error") or "renewed")
    return page("Silent callback", f"<p id='outcome'>{outcome}</p>")
