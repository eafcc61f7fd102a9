"""Hosts outside the maker's domains, which the navigation guard sends to the system
browser: an outside host and a look-alike of the product domain."""

import html

from rig import Router, page

from . import names

NAMES = [names.OUTSIDE, names.LOOK_ALIKE]
ROUTER = Router()


@ROUTER.route("/")
def home(request):
    return page("Outside host", f"<h1>Outside host</h1><p id='host'>{html.escape(request.host)}</p>")
