"""One module a stand-in host; each has NAMES (the host names it answers) and ROUTER (its
pages), and may have prepare() (run once when the server starts)."""

from . import application, outside, portal, token_service, updates

MODULES = (portal, token_service, application, outside, updates)
