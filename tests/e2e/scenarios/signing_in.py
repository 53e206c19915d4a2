"""Starting a sign-in as the user does: a real click on a sign-in button in the main window, whose
page gives the system browser the provider's address with the callback page as the address to
return to. The callback server takes a completion only while a sign-in started so is under way
(and only one for each), so the scenarios that post completions start one first."""
import html
import json
import urllib.parse

RETURN_ADDRESS = "http://localhost:19543/auth/callback"
PROVIDER = "https://accounts.google.com/o/oauth2/auth?" + urllib.parse.urlencode(
    {"client_id": "velnor-e2e", "response_type": "token", "redirect_to": RETURN_ADDRESS})
BUTTON = (1040, 10, 150, 50)   # x, y, width, height: the main window's top right corner

# Fixed above everything else, and its click goes no further than the button, so pages that
# listen for clicks of their own see none of it.
SIGN_IN_BUTTON = (
    f'<button id="e2e-sign-in" style="position:fixed;left:{BUTTON[0]}px;top:{BUTTON[1]}px;'
    f'width:{BUTTON[2]}px;height:{BUTTON[3]}px;z-index:2147483647;font-size:16px" onclick="'
    + html.escape(f"event.stopPropagation(); window.open({json.dumps(PROVIDER)}, '_blank')")
    + '">Sign in</button>')


def start_sign_in(h, win, what: str = "a sign-in"):
    """Clicks the sign-in button of the page the main window shows and waits until the provider's
    address has reached the system browser: from then on one completion is taken."""
    since = len(h.browser.urls())
    x, y, w, ht = BUTTON
    win.click(x + w // 2, y + ht // 2)
    try:
        h.browser.wait_url(lambda u: u == PROVIDER, since=since, timeout=h.timeout(15))
    except TimeoutError:
        h.require(False, f"{what}: the sign-in button gave the browser no provider address")
