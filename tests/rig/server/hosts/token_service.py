"""The maker's token service, production and staging host: "/connect/authorize" signs the
user in at once and sends them back to `redirect_uri` with a code and the state; an
unknown client is sent back with an OAuth error, a request without a usable
`redirect_uri` gets an error page; `prompt=none` (silent renew) answers login_required,
since the stand-in keeps no session of its own."""

import html
import urllib.parse

from rig import STORE, Router, page, redirect, with_query

from . import names

NAMES = [names.TOKEN_SERVICE, names.TOKEN_SERVICE_STAGING]
ROUTER = Router()

CLIENTS = {"velk-portal", "velk-app"}
TRUSTED_SUFFIXES = tuple("." + domain for domain in (names.PRODUCT_DOMAIN, names.HOSTED_SERVICE_DOMAIN))


def usable_redirect(uri):
    """An https address, or its deep-link form, on one of the maker's hosts."""
    if uri.startswith(names.DEEP_LINK_SCHEME + "://"):
        uri = "https://" + uri[len(names.DEEP_LINK_SCHEME) + 3:]
    parts = urllib.parse.urlsplit(uri)
    return parts.scheme == "https" and (parts.hostname or "").endswith(TRUSTED_SUFFIXES)


@ROUTER.route("/")
def home(request):
    return page("Token service", f"<h1>Token service</h1><p id='host'>{html.escape(request.host)}</p>")


@ROUTER.route("/connect/authorize")
def authorize(request):
    target = request.arg("redirect_uri", "")
    state = request.arg("state", "")
    if not usable_redirect(target):
        return page("Authorisation failed", "<h1>invalid_request</h1><p id='error'>redirect_uri is missing or not allowed</p>", 400)
    client = request.arg("client_id", "")
    if client not in CLIENTS:
        return redirect(with_query(target, error="unauthorized_client", error_description="Unknown client", state=state))
    if request.arg("prompt") == "none":
        return redirect(with_query(target, error="login_required", state=state))
    code = STORE.issue("code", {"client_id": client, "redirect_uri": target, "user": "tester", "host": request.host})
    return redirect(with_query(target, code=code, state=state))
