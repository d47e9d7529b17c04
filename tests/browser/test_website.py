#!/usr/bin/python3
"""The website in a real browser: Debian's Chromium, not headless, on a private Xvfb, driven by
Debian's Selenium. The text reaches the page the way a customer's does: it is put on the X
clipboard and pasted with Ctrl+V into the text area that has the focus when the page opens.

Run by make test with the built pasteline: test_website.py PASTELINE SCREENSHOT_DIR
"""
import base64
import csv
import io
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_setup import chromium, start_xvfb  # noqa: E402

PASTELINE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/linux/pasteline"
ARTIFACTS = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "build/browser"
LINE = "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1"
PASSWORD = "browser-test-password"


def paste_text(line):
    """The text a Western Windows puts on the clipboard for the line, as UTF-8."""
    encoded = subprocess.run([PASTELINE, "encode"], input=line.encode(), capture_output=True,
                             check=True).stdout.rstrip(b"\n")
    return encoded.decode("cp1252", errors="strict")


def set_clipboard(text):
    # xclip stays behind to serve the selection until another program takes it.
    process = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE)
    process.communicate(text.encode("utf-8"))
    got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                         check=True).stdout.decode("utf-8")
    if got != text:
        raise AssertionError("the clipboard does not hold the text")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def post_json(website, path, body, method="POST"):
    """The JSON answer of a POST (or METHOD) with the vendor's password; an HTTP error raises."""
    token = base64.b64encode(f"vendor:{PASSWORD}".encode()).decode()
    request = urllib.request.Request(
        website.url + path, data=json.dumps(body).encode(), method=method,
        headers={"Authorization": "Basic " + token, "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.load(answer)


def none_or_text(value):
    """A JSON value as text, None kept: "3" and 3 alike."""
    return None if value is None else str(value)


def vendor_get(website, path):
    """The content type and text of a GET with the vendor's password; an HTTP error raises."""
    token = base64.b64encode(f"vendor:{PASSWORD}".encode()).decode()
    request = urllib.request.Request(website.url + path,
                                     headers={"Authorization": "Basic " + token})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return answer.headers.get("Content-Type", ""), answer.read().decode()


# Machines of one customer, each differing from every other in at least three of the four groups
# (adapter; processor: slots 2 to 6; Windows; drive C:), so that none is another's within the
# tolerance of 1; E has C's processor and nothing else of it. Each one's text is all in code page
# 1252, as paste_text needs.
SEAT_MACHINES = {
    "A": LINE,
    "B": "00-1A-2B-3C-4D-5F|0|4|8664|6|23|21762|1|2|-5300|10.0.0.5|10.0.0.1",
    "C": "00-1A-2B-3C-4D-60|9|8|8664|6|42|22000|1|2|-1111|10.0.0.6|10.0.0.1",
    "D": "00-1A-2B-3C-4D-61|0|1|586|5|2|501|1|2|-3456|10.0.0.7|10.0.0.1",
    "E": "00-1A-2B-3C-4D-62|9|8|8664|6|42|19045|1|2|-4567|10.0.0.8|10.0.0.1",
    "F": "00-1A-2B-3C-4D-63|0|16|8664|25|33|22631|1|2|-4444|10.0.0.9|10.0.0.1",
}


ROUTE_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "serve",
                           "route_table.cpp")


def page_routes():
    """(method, path) of each row of the website's route table that answers as a page."""
    with open(ROUTE_TABLE) as source:
        text = source.read()
    table = text[text.index("kRoutes[] = {"):]
    table = table[:table.index("\n  };")]
    rows = re.findall(r'\{"([A-Z]+)",\s*"([^"]+)",\s*(kPage|kJson)\b', table)
    written = table.count('{"')
    if not rows or len(rows) != written:
        raise AssertionError(f"{ROUTE_TABLE}: {written} rows, {len(rows)} read")
    return {(method, path) for method, path, answers in rows if answers == "kPage"}


def route_pattern(path):
    """The paths a route's path stands for, as the route table matches them."""
    return re.compile("^" + re.escape(path).replace(r"\{id\}", "[0-9]{1,18}")
                      .replace(r"\{token\}", "[^/]{1,128}") + "$")


# What a page measures: its width and the widest elements that stick out of the viewport.
MEASURE_PAGE = """
const width = document.documentElement.clientWidth;
const wide = [];
for (const element of document.querySelectorAll("body *")) {
  const box = element.getBoundingClientRect();
  if (box.width === 0 && box.height === 0) continue;
  if (box.left < -0.5 || box.right > width + 0.5) {
    const classes = (element.getAttribute("class") || "").trim().split(/\\s+/).join(".");
    wide.push({element: element,
               name: element.tagName.toLowerCase() + (element.id ? "#" + element.id : "") +
                     (classes ? "." + classes : "") + " " + Math.round(box.left) + ".." +
                     Math.round(box.right)});
  }
}
// The innermost of them: what makes its containers too wide.
const innermost = wide.filter(box => !wide.some(other => other !== box &&
                                                  box.element.contains(other.element)));
return {scroll: document.documentElement.scrollWidth, client: width,
        wide: innermost.slice(0, 10).map(box => box.name),
        type: document.contentType, lang: document.documentElement.lang};
"""
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True}


def shows(url, *ids):
    """Opens URL in the browser given, and fails unless the page has an element of each id."""
    return lambda browser: (browser.get(url), [browser.find_element(By.ID, name) for name in ids])


def save_whole_page(browser, name):
    """A screenshot of the whole page shown, not only of what the window shows of it."""
    shot = browser.execute_cdp_cmd("Page.captureScreenshot",
                                   {"format": "png", "captureBeyondViewport": True})
    with open(os.path.join(ARTIFACTS, name + ".png"), "wb") as out:
        out.write(base64.b64decode(shot["data"]))


def send_vendor_password(browser, send):
    """Whether the browser's requests carry the vendor's password from now on."""
    token = base64.b64encode(f"vendor:{PASSWORD}".encode()).decode()
    headers = {"Authorization": "Basic " + token} if send else {}
    browser.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": headers})


class Website:
    def __init__(self, store, options=(), password=PASSWORD):
        env = dict(os.environ, PASTELINE_VENDOR_PASSWORD=password or "")
        if not password:
            del env["PASTELINE_VENDOR_PASSWORD"]
        self.process = subprocess.Popen([PASTELINE, "serve", "--listen", "127.0.0.1:0", "--store",
                                         store, *options], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env, text=True)
        first = self.process.stdout.readline()
        if "serving http://" not in first:
            raise RuntimeError("pasteline serve did not start: " + first)
        self.url = first.split("serving ")[1].split()[0]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=30)

    def received(self):
        request = urllib.request.Request(self.url + "api/vendor/received")
        import base64
        token = base64.b64encode(f"vendor:{PASSWORD}".encode()).decode()
        request.add_header("Authorization", "Basic " + token)
        with urllib.request.urlopen(request, timeout=10) as answer:
            import json
            return json.load(answer)


class Nginx:
    """Debian's nginx on a port of its own in front of the website, with the proxy lines of
    docs/operations.md: Host as nginx's $host, which leaves the port out."""

    def __init__(self, folder, port, upstream):
        config = os.path.join(folder, "nginx.conf")
        with open(config, "w") as out:
            out.write(f"""daemon off;
master_process off;
pid {folder}/nginx.pid;
error_log {folder}/nginx-error.log;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {folder}/body;
    proxy_temp_path {folder}/proxy;
    fastcgi_temp_path {folder}/fastcgi;
    uwsgi_temp_path {folder}/uwsgi;
    scgi_temp_path {folder}/scgi;
    server {{
        listen 127.0.0.1:{port};
        client_max_body_size 64k;
        location / {{
            proxy_pass {upstream};
            proxy_set_header Host $host;
            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
        }}
    }}
}}
""")
        self.process = subprocess.Popen(["/usr/sbin/nginx", "-p", folder, "-c", config, "-e",
                                         os.path.join(folder, "nginx-error.log")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.url = f"http://127.0.0.1:{port}/"
        for _ in range(100):
            try:
                with urllib.request.urlopen(self.url + "healthz", timeout=5) as answer:
                    if answer.status == 200:
                        return
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.1)
        self.stop()
        raise RuntimeError("nginx did not start")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=30)


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb, display = start_xvfb()
        os.environ["DISPLAY"] = display
        cls.folder = tempfile.mkdtemp(prefix="pasteline-browser-")
        cls.website = Website(os.path.join(cls.folder, "received.sqlite"))
        os.makedirs(ARTIFACTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        status = cls.website.stop()
        cls.xvfb.terminate()
        cls.xvfb.wait()
        shutil.rmtree(cls.folder, ignore_errors=True)
        if status != 0:
            raise AssertionError(f"pasteline serve ended with {status} on SIGTERM")

    def paste_and_send(self, browser, line, reference, name, url=None, website=None):
        website = website or self.website
        browser.get(url or website.url)
        text_area = browser.find_element(By.ID, "text")
        WebDriverWait(browser, 10).until(lambda b: b.switch_to.active_element == text_area)
        set_clipboard(paste_text(line))
        ActionChains(browser).key_down(Keys.CONTROL).send_keys("v").key_up(Keys.CONTROL).perform()
        self.assertEqual(text_area.get_property("value"), paste_text(line))
        browser.find_element(By.ID, "reference").send_keys(reference)
        browser.find_element(By.ID, "send").click()
        WebDriverWait(browser, 20).until(
            expected_conditions.presence_of_element_located((By.ID, "receipt")))
        browser.save_screenshot(os.path.join(ARTIFACTS, name + ".png"))
        self.assertEqual(browser.find_element(By.ID, "line").text, line)
        facts = {row.get_attribute("id"): [cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
                 for row in browser.find_elements(By.CSS_SELECTOR, "table.facts tbody tr")}
        self.assertEqual(len(facts), 12)
        self.assertEqual(facts["fact-hardware_address"], ["00-1A-2B-3C-4D-5E", ""])
        self.assertEqual(facts["fact-os_version"], ["601", "Windows 7 or Windows Server 2008 R2"])
        self.assertEqual(facts["fact-drive_c_type"], ["2", "fixed disk"])
        self.assertEqual(facts["fact-ip_address"], ["192.168.1.10", ""])
        # The page shows the receipt's code, not its number; the vendor's list has both.
        code = browser.find_element(By.ID, "receipt").text
        self.assertRegex(code, r"^R-[0-9A-Z]{8}$")
        stored = {r["receipt_code"]: r for r in website.received()["receipts"]}
        self.assertEqual(stored[code]["line"], line)
        self.assertEqual(stored[code]["reference"], reference)
        return stored[code]["id"]

    def test_paste_and_send_with_javascript(self):
        browser = chromium()
        try:
            self.paste_and_send(browser, LINE, "ORDER-JS", "website-chromium")
        finally:
            browser.quit()

    def test_paste_and_send_without_javascript(self):
        browser = chromium(javascript=False)
        try:
            # The page has no script: the check that JavaScript is off is that a script URL runs
            # nothing.
            browser.get("data:text/html,<p id=p>off</p><script>document.getElementById('p').textContent='on'</script>")
            self.assertEqual(browser.find_element(By.ID, "p").text, "off")
            self.paste_and_send(browser, LINE, "ORDER-NOJS", "website-chromium-no-javascript")
        finally:
            browser.quit()

    def test_paste_and_send_behind_nginx_on_another_port(self):
        folder = tempfile.mkdtemp(dir=self.folder)
        port = free_port()
        website = Website(os.path.join(folder, "received.sqlite"),
                          ["--behind-proxy", "--public-origin", f"http://127.0.0.1:{port}"])
        nginx = None
        browser = None
        try:
            nginx = Nginx(folder, port, website.url)
            browser = chromium()
            self.paste_and_send(browser, LINE, "ORDER-NGINX", "website-behind-nginx", nginx.url,
                                website)
            # Under the site's no-referrer policy Chromium writes "Origin: null"; the same form
            # post from a browser that writes the page's origin, with the port nginx left out of
            # Host:
            form = urllib.parse.urlencode({"text": paste_text(LINE), "reference": "ORDER-ORIGIN"})
            request = urllib.request.Request(
                nginx.url, data=form.encode(),
                headers={"Origin": nginx.url.rstrip("/"), "Sec-Fetch-Site": "same-origin",
                         "Content-Type": "application/x-www-form-urlencoded"})
            with urllib.request.urlopen(request, timeout=10) as answer:
                self.assertEqual(answer.status, 200)
                self.assertIn('id="receipt"', answer.read().decode())
        finally:
            if browser:
                browser.quit()
            if nginx:
                nginx.stop()
            self.assertEqual(website.stop(), 0)

    def test_vendor_views_behind_their_password(self):
        browser = chromium()
        try:
            receipt = self.paste_and_send(browser, LINE, "ORDER-VENDOR", "website-before-vendor")
            browser.execute_cdp_cmd("Network.enable", {})
            import base64
            for password, status_text in [("wrong", None), (PASSWORD, "ORDER-VENDOR")]:
                token = base64.b64encode(f"vendor:{password}".encode()).decode()
                browser.execute_cdp_cmd("Network.setExtraHTTPHeaders",
                                        {"headers": {"Authorization": "Basic " + token}})
                browser.get(self.website.url + "vendor/received")
                if status_text is None:
                    self.assertNotIn("ORDER-VENDOR", browser.page_source)
                    continue
                self.assertIn(status_text, browser.find_element(By.CSS_SELECTOR, "table.receipts").text)
                browser.find_element(By.LINK_TEXT, str(receipt)).click()
                WebDriverWait(browser, 10).until(
                    expected_conditions.presence_of_element_located((By.ID, "status")))
                browser.save_screenshot(os.path.join(ARTIFACTS, "website-vendor-receipt.png"))
                self.assertEqual(browser.find_element(By.ID, "reference").text, "ORDER-VENDOR")
                self.assertEqual(browser.find_element(By.ID, "line").text, LINE)
                self.assertEqual(browser.find_element(By.ID, "text").text.strip(),
                                 paste_text(LINE).strip())
        finally:
            browser.quit()

    def activating_website(self):
        """A website of its own with a vendor's licence key, so that it activates."""
        folder = tempfile.mkdtemp(dir=self.folder)
        subprocess.run([PASTELINE, "licence", "keygen", "--out", os.path.join(folder, "vendor")],
                       check=True, capture_output=True)
        return Website(os.path.join(folder, "received.sqlite"),
                       ["--licence-key", os.path.join(folder, "vendor.pem")])

    def vendor_browser(self, javascript=True, language=None):
        browser = chromium(language=language, javascript=javascript)
        browser.execute_cdp_cmd("Network.enable", {})
        send_vendor_password(browser, True)
        return browser

    def click_and_wait(self, browser, button, element):
        """Clicks the button (its id, or the button itself) and waits for a new page with the
        element (None: any page of the site)."""
        old = browser.find_element(By.TAG_NAME, "html")
        if isinstance(button, str):
            button = browser.find_element(By.ID, button)
        button.click()
        def left(_):
            # This chromedriver says a node of a page left behind "does not belong to the
            # document" instead of calling it stale.
            try:
                old.is_enabled()
                return False
            except WebDriverException:
                return True
        WebDriverWait(browser, 10).until(left)
        return WebDriverWait(browser, 10).until(
            expected_conditions.presence_of_element_located(
                (By.ID, element) if element else (By.TAG_NAME, "main")))

    def fill(self, browser, fields):
        for name, value in fields.items():
            element = browser.find_element(By.ID, name)
            if element.tag_name == "select":
                element.find_element(By.CSS_SELECTOR, f"option[value='{value}']").click()
                continue
            element.clear()
            element.send_keys(value)

    def assert_fits_phone(self, browser, url, name):
        """The page at 390 px wide scrolls only downwards (url None: the page shown)."""
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
        try:
            if url:
                browser.get(url)
            browser.save_screenshot(os.path.join(ARTIFACTS, name + ".png"))
            self.assert_page_fits(browser, name)
        finally:
            browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def assert_page_fits(self, browser, name):
        """The page shown is no wider than the phone's viewport, nor any element in it."""
        measured = browser.execute_script(MEASURE_PAGE)
        self.assertEqual(measured["client"], PHONE["width"], name)
        self.assertEqual((measured["scroll"] <= PHONE["width"], measured["wide"]), (True, []),
                         f"{name} ({browser.current_url}) is {measured['scroll']} px wide; "
                         f"elements out of the viewport")
        return measured

    def test_vendor_makes_changes_and_suspends_an_entitlement(self):
        browser = self.vendor_browser()
        try:
            browser.get(self.website.url + "vendor/entitlements")
            self.click_and_wait(browser, "new-entitlement-link", "product")
            # Refused: an expiry already past, the form shown again with what was sent.
            self.fill(browser, {"product": "Acme Desk", "seats": "2", "expires": "2001-01-01",
                                "reference": "DESK-1"})
            self.assertIn("today or later", self.click_and_wait(browser, "create", "error").text)
            self.assertEqual(browser.find_element(By.ID, "expires").get_attribute("aria-invalid"),
                             "true")
            self.assertEqual(browser.find_element(By.ID, "reference").get_property("value"),
                             "DESK-1")
            browser.save_screenshot(os.path.join(ARTIFACTS, "entitlement-new-refused.png"))
            self.fill(browser, {"expires": "2098-12-31", "moves": "1", "lifetime": "30",
                                "customer_name": "Zofia Łącka", "customer_email": "zofia@example.com"})
            key = self.click_and_wait(browser, "create", "key").text
            self.assertRegex(key, r"^MDA-[0-9A-Z]{5}(-[0-9A-Z]{5}){4}$")
            self.assertNotIn("MDA-", browser.current_url)
            browser.save_screenshot(os.path.join(ARTIFACTS, "entitlement-made.png"))
            self.assertEqual(browser.find_element(By.ID, "seats").text, "0 / 2")
            self.assertEqual(browser.find_element(By.ID, "customer-name").text, "Zofia Łącka")
            self.assertEqual(browser.find_element(By.ID, "customer-email").text,
                             "zofia@example.com")
            browser.refresh()
            self.assertNotIn(key, browser.page_source, "the key is shown once")
            # Changed: more seats and moves, then suspended after the question.
            self.fill(browser, {"change-seats": "4", "change-moves": "2",
                                "change-customer-email": "zofia.lacka@example.com"})
            self.assertEqual(self.click_and_wait(browser, "change", "seats").text, "0 / 4")
            self.assertEqual(browser.find_element(By.ID, "customer-email").text,
                             "zofia.lacka@example.com")
            self.fill(browser, {"change-state": "suspended"})
            self.assertTrue(self.click_and_wait(browser, "change", "confirm-notice").is_displayed())
            browser.save_screenshot(os.path.join(ARTIFACTS, "entitlement-confirm-suspend.png"))
            self.assertEqual(self.click_and_wait(browser, "confirm", "state").text, "suspended")
            self.assertTrue(browser.find_element(By.ID, "resume").is_displayed())
            browser.refresh()
            self.assertEqual(browser.find_element(By.ID, "state").text, "suspended")
            browser.save_screenshot(os.path.join(ARTIFACTS, "entitlement-suspended.png"))
            # Replacing the key asks first; the new key is shown once.
            self.click_and_wait(browser, "replace-key", "confirm")
            new_key = self.click_and_wait(browser, "confirm", "key").text
            self.assertNotEqual(new_key, key)
            entitlement_url = browser.current_url
            browser.refresh()
            self.assertNotIn(new_key, browser.page_source)
            for lang in ("en", "pl"):
                page = entitlement_url.split("?")[0] + "?lang=" + lang
                self.assert_fits_phone(browser, page, f"entitlement-{lang}-390")
                self.assert_fits_phone(browser, self.website.url + "vendor/entitlements?lang=" + lang,
                                       f"entitlements-{lang}-390")
                self.assert_fits_phone(browser,
                                       self.website.url + "vendor/entitlements/new?lang=" + lang,
                                       f"entitlement-new-{lang}-390")
            browser.get(entitlement_url.split("?")[0] + "?lang=pl")
            self.click_and_wait(browser, "replace-key", "confirm")
            self.assertIn("Zastąpić klucz", browser.find_element(By.ID, "confirm-notice").text)
            self.assert_fits_phone(browser, None, "entitlement-confirm-pl-390")
        finally:
            browser.quit()

    def test_full_seats_and_activation_pages_fit_a_phone(self):
        website = self.activating_website()
        browser = None
        try:
            key = post_json(website, "api/vendor/entitlements", {"product": "Acme", "seats": 1})["key"]
            self.assertEqual(post_json(website, "api/activate",
                                       {"key": key, "text": paste_text(LINE)})["seat"], 1)
            other = "00-1A-2B-3C-4D-5F|0|4|8664|6|23|21762|1|2|-5300|10.0.0.5|10.0.0.1"
            browser = chromium()
            for lang in ("en", "pl"):
                self.assert_fits_phone(browser, website.url + "activate?lang=" + lang,
                                       f"activate-{lang}-390")
                browser.find_element(By.ID, "key").send_keys(key)
                # Put in whole, as a paste does (typing would go through the keyboard map).
                browser.execute_script("arguments[0].value = arguments[1]",
                                       browser.find_element(By.ID, "text"), paste_text(other))
                self.click_and_wait(browser, "activate", "seats")
                self.assert_fits_phone(browser, None, f"activate-seats-used-{lang}-390")
        finally:
            if browser:
                browser.quit()
            self.assertEqual(website.stop(), 0)

    def test_vendor_finds_a_customer_and_sees_each_seat_on_a_phone(self):
        website = self.activating_website()
        browser = None
        try:
            made = post_json(website, "api/vendor/entitlements",
                       {"product": "Acme Desk", "seats": 3, "reference": "ZAM-2027/0042",
                        "customer_name": "Zofia Łącka-Wiśniewska",
                        "customer_email": "zofia.lacka-wisniewska@przyklad.example.pl"})
            post_json(website, "api/vendor/entitlements",
                      {"product": "Other", "reference": "ZAM-2027/0043"})
            other = "00-1A-2B-3C-4D-5F|0|4|8664|6|23|21762|1|2|-5300|10.0.0.5|10.0.0.1"
            for number, line in ((1, LINE), (2, other)):
                answer = post_json(website, "api/activate",
                                   {"key": made["key"], "text": paste_text(line)})
                self.assertEqual(answer["seat"], number)
            browser = self.vendor_browser()
            for lang in ("en", "pl"):
                browser.get(website.url + "vendor/entitlements?lang=" + lang)
                self.fill(browser, {"q": "0042", "state-filter": "active"})
                browser.find_element(By.CSS_SELECTOR, "form.filter button").click()
                WebDriverWait(browser, 10).until(lambda b: "q=0042" in b.current_url)
                rows = browser.find_elements(By.CSS_SELECTOR, "#entitlements tbody tr")
                self.assertEqual(len(rows), 1)
                self.assertIn("ZAM-2027/0042", rows[0].text)
                self.assertTrue(browser.find_element(By.ID, "activation-chart").is_displayed())
                self.assert_fits_phone(browser, None, f"entitlements-found-{lang}-390")
                rows[0].find_element(By.TAG_NAME, "a").click()
                WebDriverWait(browser, 10).until(
                    expected_conditions.presence_of_element_located((By.ID, "activations")))
                seats = [cell.text for cell in
                         browser.find_elements(By.CSS_SELECTOR, "#activations td.seat-number")]
                self.assertEqual([seat.split()[-1] for seat in seats], ["1", "2"])
                self.assertIn("00-1A-2B-3C-4D-5F", browser.find_element(By.ID, "activations").text)
                bars = browser.find_elements(By.CSS_SELECTOR, "#activation-chart rect.bar")
                self.assertEqual([bar.get_attribute("data-count") for bar in bars], ["2"])
                self.assert_fits_phone(browser, None, f"entitlement-seats-{lang}-390")
                browser.find_element(By.ID, "customer-link").click()
                WebDriverWait(browser, 10).until(
                    expected_conditions.presence_of_element_located(
                        (By.CSS_SELECTOR, "section.customer-entitlement")))
                self.assertEqual(len(browser.find_elements(
                    By.CSS_SELECTOR, "section.customer-entitlement")), 1)
                self.assert_fits_phone(browser, None, f"customer-{lang}-390")
        finally:
            if browser:
                browser.quit()
            self.assertEqual(website.stop(), 0)

    # The routes of the route table that answer as a page but not in HTML.
    NOT_HTML = {("GET", "/style.css"), ("GET", "/copy.js"), ("GET", "/vendor/received.csv"),
                ("GET", "/vendor/received.xml"), ("GET", "/vendor/entitlements.csv"),
                ("GET", "/vendor/entitlements.xml"),
                ("GET", "/vendor/entitlements/{id}/history.csv")}

    def test_every_page_fits_a_phone_in_both_languages(self):
        website = self.activating_website()
        # A site without a licence key and a vendor password, for the pages that say so.
        bare = Website(os.path.join(tempfile.mkdtemp(dir=self.folder), "received.sqlite"),
                       password=None)
        try:
            known = self.phone_tour_store(website)
            pages = self.phone_tour(website, known)
            routes = page_routes()
            self.assertEqual({(method, path) for _, method, path, _ in pages if path}
                             | self.NOT_HTML, routes,
                             "every page route of the route table is toured, and only those")
            for method, path in self.NOT_HTML:
                shown = path.replace("{id}", str(known["entitlement"]))
                self.assertNotIn("text/html", vendor_get(website, shown[1:])[0], path)
            pages += [("activation-off", "GET", "/activate", bare.url + "activate"),
                      ("vendor-off", "GET", "/vendor/received", bare.url + "vendor/received")]
            for lang in ("en", "pl"):
                self.tour_on_a_phone(pages, lang)
        finally:
            self.assertEqual([bare.stop(), website.stop()], [0, 0])

    def phone_tour_store(self, website):
        """What the tour's pages show: a full entitlement of a customer with long names, its seats,
        history and picture; a receipt with a licence and its private link; a receipt of the same
        machine changed, without one. Their numbers, key and links."""
        known = post_json(website, "api/vendor/entitlements", {
            "product": "Acme Desk Professional", "seats": 2, "moves": 1, "lifetime": 30,
            "expires": "2098-12-31", "reference": "ZAM-2027/0042/WIELOSTANOWISKOWE",
            "customer_name": "Zofia Łącka-Wiśniewska",
            "customer_email": "zofia.lacka-wisniewska@przyklad.example.pl"})
        key = known["key"]
        known = {"entitlement": known["id"], "key": key, "email": known["customer_email"]}
        first = post_json(website, "api/activate", {"key": key, "text": paste_text(LINE)})
        post_json(website, "api/activate", {"key": key, "text": paste_text(SEAT_MACHINES["B"])})
        post_json(website, f"api/vendor/entitlements/{known['entitlement']}",
                  {"customer_name": "Zofia Łącka-Wiśniewska-Brzęczyszczykiewicz"}, "PATCH")
        changed = LINE.replace("|601|", "|22631|")
        request = urllib.request.Request(website.url + "api/received",
                                         data=paste_text(changed).encode(),
                                         headers={"Content-Type": "text/plain"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            self.assertEqual(answer.status, 201)
        receipts = {r["line"]: r["id"] for r in website.received()["receipts"]}
        known.update(licensed=receipts[LINE], link=first["private_link"],
                     licence=first["licence"]["licence"], unlicensed=receipts[changed])
        return known

    def submit(self, browser, url, values, button, element):
        """Opens URL (None: the page shown), puts each value in its field whole, as a paste does,
        and sends the form by its button; waits for the answer's element."""
        if url:
            browser.get(url)
        for field, value in values.items():
            found = browser.find_elements(By.ID, field) or browser.find_elements(By.NAME, field)
            browser.execute_script("arguments[0].value = arguments[1]", found[0], value)
        return self.click_and_wait(browser, button, element)

    def phone_tour(self, website, known):
        """Each page of the tour: its name, the route (method and path in the route table; None
        for no route) whose answer it is, and its address or how the browser gets there."""
        return (self.customer_pages(website.url, known) + self.receipt_pages(website.url, known)
                + self.entitlement_pages(website.url, known))

    def customer_pages(self, url, known):
        def activate(key, line, element):
            return lambda b: self.submit(b, url + "activate",
                                         {"key": key, "text": paste_text(line)}, "activate",
                                         element)

        return [
            ("paste", "GET", "/", url),
            ("paste-refused", "POST", "/",
             lambda b: self.submit(b, url, {"text": "not a machine's text"}, "send", "error")),
            ("paste-too-large", "POST", "/",
             lambda b: self.submit(b, url, {"text": "x" * 70000}, "send", "error")),
            ("received", "POST", "/",
             lambda b: self.submit(b, url, {"text": paste_text(SEAT_MACHINES["C"]),
                                            "reference": "ZAM-2027/0042/WIELOSTANOWISKOWE"},
                                   "send", "receipt")),
            ("private-link", "GET", "/r/{token}", shows(url + known["link"][1:], "licence-text")),
            ("private-link-unknown", "GET", "/r/{token}",
             url + "r/0123456789abcdef0123456789abcdef"),
            ("activate", "GET", "/activate", url + "activate"),
            ("activate-key-in-url", "GET", "/activate", url + "activate?key=" + known["key"]),
            ("activate-refused", "POST", "/activate",
             activate("MDA-00000-00000-00000-00000-00001", SEAT_MACHINES["D"], "error")),
            ("activate-seats", "POST", "/activate",
             activate(known["key"], SEAT_MACHINES["D"], "seats")),
            ("activated", "POST", "/activate", activate(known["key"], LINE, "activated")),
            ("not-found", None, None, url + "no-such-page"),
        ]

    def receipt_pages(self, url, known):
        licensed = f"{url}vendor/received/{known['licensed']}"

        def issue_again(browser):
            return self.submit(browser, licensed, {}, "issue-licence-button", "confirm-notice")

        def confirm_issue(expires, element):
            return lambda b: (issue_again(b), self.submit(b, None, expires, "confirm-issue-button",
                                                          element))

        return [
            ("received-list", "GET", "/vendor/received", url + "vendor/received"),
            ("receipt-licensed", "GET", "/vendor/received/{id}",
             shows(licensed, "issued-licence", "issue-licence", "check-licence")),
            ("receipt-changed", "GET", "/vendor/received/{id}",
             shows(f"{url}vendor/received/{known['unlicensed']}", "changes", "no-licence")),
            ("receipt-missing", "GET", "/vendor/received/{id}", url + "vendor/received/999999"),
            ("licence-confirm", "POST", "/vendor/received/{id}", issue_again),
            ("licence-issued", "POST", "/vendor/received/{id}",
             confirm_issue({}, "issued-licence")),
            ("licence-refused", "POST", "/vendor/received/{id}",
             confirm_issue({"expires": "2001-01-01"}, "issue-error")),
            ("licence-check", "POST", "/vendor/received/{id}/check",
             lambda b: self.submit(b, licensed, {"licence": known["licence"]},
                                   "check-licence-button", "check-result")),
        ]

    def entitlement_pages(self, url, known):
        entitlement = f"{url}vendor/entitlements/{known['entitlement']}"
        new = url + "vendor/entitlements/new"

        def form_expired(browser):
            self.submit(browser, entitlement, {"token": "expired"}, "suspend", None)
            self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text,
                             {"en": "The form has expired", "pl": "Formularz wygasł"}[
                                 browser.find_element(By.TAG_NAME, "html").get_attribute("lang")])

        return [
            ("entitlements", "GET", "/vendor/entitlements",
             shows(url + "vendor/entitlements", "entitlements", "activation-chart")),
            ("customer", "GET", "/vendor/customers",
             shows(url + "vendor/customers?email=" + urllib.parse.quote(known["email"]),
                   f"entitlement-{known['entitlement']}")),
            ("customer-none", "GET", "/vendor/customers",
             url + "vendor/customers?email=nobody%40example.com"),
            ("entitlement-new", "GET", "/vendor/entitlements/new", new),
            ("entitlement-new-refused", "POST", "/vendor/entitlements/new",
             lambda b: self.submit(b, new, {"product": "Acme Desk", "expires": "2001-01-01"},
                                   "create", "error")),
            ("entitlement-made", "GET", "/vendor/entitlements/{id}",
             lambda b: self.submit(b, new, {"product": "Acme Desk",
                                            "customer_email": known["email"]}, "create", "key")),
            ("entitlement", "GET", "/vendor/entitlements/{id}",
             shows(entitlement, "activations", "history", "activation-chart")),
            ("entitlement-confirm", "POST", "/vendor/entitlements/{id}",
             lambda b: self.submit(b, entitlement, {}, "suspend", "confirm-notice")),
            ("entitlement-change-refused", "POST", "/vendor/entitlements/{id}",
             lambda b: self.submit(b, entitlement, {"change-seats": "1"}, "change", "error")),
            ("entitlement-missing", "GET", "/vendor/entitlements/{id}",
             url + "vendor/entitlements/999999"),
            ("form-expired", "POST", "/vendor/entitlements/{id}", form_expired),
        ]

    def tour_on_a_phone(self, pages, lang):
        """Each page in a browser that asks for LANG, 390 px wide: in that language, no wider than
        the phone, its screenshot saved."""
        browser = self.vendor_browser(language=lang)
        try:
            browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
            for name, method, path, go in pages:
                with self.subTest(page=name, lang=lang):
                    if isinstance(go, str):
                        browser.get(go)
                    else:
                        go(browser)
                    shown = urllib.parse.urlsplit(browser.current_url).path
                    if path:
                        self.assertRegex(shown, route_pattern(path), f"{name}: {method} {path}")
                    else:
                        self.assertFalse([p for _, p in page_routes()
                                          if route_pattern(p).match(shown)], name)
                    save_whole_page(browser, f"phone-{name}-{lang}")
                    measured = self.assert_page_fits(browser, f"{name} ({lang})")
                    self.assertEqual((measured["type"], measured["lang"]), ("text/html", lang),
                                     name)
        finally:
            browser.quit()

    def activate_on_page(self, browser, website, key, line, element):
        """The customer's /activate in English with the key and the machine's text; waits for the
        answer's element."""
        browser.get(website.url + "activate?lang=en")
        browser.find_element(By.ID, "key").send_keys(key)
        browser.execute_script("arguments[0].value = arguments[1]",
                               browser.find_element(By.ID, "text"), paste_text(line))
        return self.click_and_wait(browser, "activate", element)

    def test_seat_numbers_and_history_agree_everywhere(self):
        website = self.activating_website()
        browser = None
        try:
            browser = self.vendor_browser()
            browser.get(website.url + "vendor/entitlements/new?lang=en")
            self.fill(browser, {"product": "Acme Desk", "seats": "3", "moves": "1",
                                "customer_email": "desk@example.com"})
            key = self.click_and_wait(browser, "create", "key").text
            entitlement = int(browser.find_element(By.ID, "entitlement").text)
            page = f"{website.url}vendor/entitlements/{entitlement}?lang=en"
            send_vendor_password(browser, False)
            self.customer_takes_gives_back_and_moves_seats(browser, website, key)
            send_vendor_password(browser, True)
            self.vendor_releases_suspends_resumes_and_adds_a_seat(browser, page)
            # The smallest number no held seat has, not the new fourth.
            self.assertEqual(post_json(website, "api/activate",
                                       {"key": key, "text": paste_text(SEAT_MACHINES["F"])})
                             ["seat"], 1)
            browser.get(page)
            self.assertEqual(browser.find_element(By.ID, "seats").text, "3 / 4")
            self.assert_seats_agree(browser, website, entitlement)
            self.assert_history_agrees(browser, website, entitlement)
        finally:
            if browser:
                browser.quit()
            self.assertEqual(website.stop(), 0)

    def customer_takes_gives_back_and_moves_seats(self, browser, website, key):
        """A on /activate, B and C over the API; B gives its seat back and D takes it; E, with all
        three held, moves C's seat to itself from the page's list."""
        def activate(machine):
            return post_json(website, "api/activate",
                             {"key": key, "text": paste_text(SEAT_MACHINES[machine])})["seat"]

        self.assertEqual(self.activate_on_page(browser, website, key, SEAT_MACHINES["A"],
                                               "seat").text, "Seat 1")
        self.assertEqual([activate("B"), activate("C")], [2, 3])
        self.assertEqual(post_json(website, "api/deactivate",
                                   {"key": key, "text": paste_text(SEAT_MACHINES["B"])}),
                         {"status": 200, "given_back": True, "seat": 2})
        self.assertEqual(activate("D"), 2)
        # E is shown the seats held: C's first (it has E's processor), then the oldest.
        self.activate_on_page(browser, website, key, SEAT_MACHINES["E"], "seats")
        listed = [row.find_element(By.TAG_NAME, "label").text
                  for row in browser.find_elements(By.CSS_SELECTOR, "#seats tr.seat")]
        self.assertEqual(listed, ["3", "1", "2"])
        browser.find_element(By.ID, "seat-3").click()
        self.assertEqual(self.click_and_wait(browser, "move", "seat").text, "Seat 3")
        self.assertIn("moved", browser.find_element(By.ID, "activated").text)

    def vendor_releases_suspends_resumes_and_adds_a_seat(self, browser, page):
        """On the entitlement's page: A's seat released, suspended and resumed, seats 3 -> 4."""
        browser.get(page)
        held_by_a = [row for row in browser.find_elements(By.CSS_SELECTOR, "#activations tbody tr")
                     if SEAT_MACHINES["A"].split("|")[0] in row.text]
        self.click_and_wait(browser, held_by_a[0].find_element(
            By.CSS_SELECTOR, "button[value='release']"), "confirm")
        self.click_and_wait(browser, "confirm", "state")
        self.click_and_wait(browser, "suspend", "confirm")
        self.assertEqual(self.click_and_wait(browser, "confirm", "state").text, "suspended")
        self.assertEqual(self.click_and_wait(browser, "resume", "state").text, "active")
        self.fill(browser, {"change-seats": "4"})
        self.assertEqual(self.click_and_wait(browser, "change", "seats").text, "2 / 4")

    def assert_seats_agree(self, browser, website, entitlement):
        """Each activation, oldest first, as (seat, machine, released) on the vendor's entitlement
        page, in its JSON and on the customer's page (the browser on the entitlement's page)."""
        expected = [(1, "A", True), (2, "B", True), (3, "C", True), (2, "D", False),
                    (3, "E", False), (1, "F", False)]
        machine_of = {line.split("|")[0]: name for name, line in SEAT_MACHINES.items()}
        address = re.compile(r"[0-9A-F]{2}(?:-[0-9A-F]{2}){5}")

        def shown(rows):
            seats = []
            for row in rows:
                cells = row.find_elements(By.TAG_NAME, "td")
                number = row.find_element(By.CSS_SELECTOR, "td.seat-number").text.split()[-1]
                seats.append((int(number), machine_of[address.search(row.text).group(0)],
                              re.search(r"\d{4}-\d{2}-\d{2}", cells[-1].text) is not None))
            return seats

        self.assertEqual(shown(browser.find_elements(By.CSS_SELECTOR, "#activations tbody tr")),
                         expected, "the vendor's entitlement page")
        _, text = vendor_get(website, f"api/vendor/entitlements/{entitlement}")
        answer = json.loads(text)
        lines = {receipt["id"]: receipt["line"] for receipt in website.received()["receipts"]}
        self.assertEqual([(a["seat"], machine_of[lines[a["receipt"]].split("|")[0]],
                           a["released"] is not None) for a in answer["activations"]],
                         expected, "the entitlement's JSON")
        self.assertEqual((answer["seats"], answer["seats_used"]), (4, 3))
        browser.find_element(By.ID, "customer-link").click()
        WebDriverWait(browser, 10).until(expected_conditions.presence_of_element_located(
            (By.ID, f"entitlement-{entitlement}")))
        self.assertEqual(shown(browser.find_elements(
            By.CSS_SELECTOR, f"#entitlement-{entitlement} table.seats tbody tr")),
            expected, "the customer's page")
        save_whole_page(browser, "seats-customer")
        browser.back()

    def assert_history_agrees(self, browser, website, entitlement):
        """The entitlement's history, newest first, on its page, in its JSON and in its CSV: the
        same changes (by id and time) in the same order, each as written here."""
        oldest_first = [  # kind, its words on the English page, seat, field, old, new
            ("made", "made", None, None, None, None),
            ("seat_taken", "seat taken", 1, None, None, None),
            ("seat_taken", "seat taken", 2, None, None, None),
            ("seat_taken", "seat taken", 3, None, None, None),
            ("given_back", "given back by the machine", 2, None, None, None),
            ("seat_taken", "seat taken", 2, None, None, None),
            ("moved", "moved by the customer", 3, None, None, None),
            ("seat_taken", "seat taken", 3, None, None, None),
            ("released", "released by the vendor", 1, None, None, None),
            ("suspended", "suspended", None, None, None, None),
            ("resumed", "resumed", None, None, None, None),
            ("changed", "changed: Seats used 3 → 4", None, "seats", "3", "4"),
            ("seat_taken", "seat taken", 1, None, None, None),
        ]
        expected = list(reversed(oldest_first))
        save_whole_page(browser, "seats-entitlement")
        page = [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
                for row in browser.find_elements(By.CSS_SELECTOR, "#history tbody tr")]
        self.assertEqual([(words, str(seat or ""), "127.0.0.1")
                          for _, words, seat, *_ in expected],
                         [(change, seat, address) for _, change, seat, address in page],
                         "the entitlement page's history")
        _, text = vendor_get(website, f"api/vendor/entitlements/{entitlement}")
        answer = json.loads(text)
        self.assertIsNone(answer["history_older"])
        events = answer["history"]
        self.assertEqual([(kind, seat, field, old, new, "127.0.0.1")
                          for kind, _, seat, field, old, new in expected],
                         [(e["kind"], e["seat"], e["field"], none_or_text(e["old"]),
                           none_or_text(e["new"]), e["address"]) for e in events],
                         "the entitlement's JSON history")
        content_type, text = vendor_get(website, f"vendor/entitlements/{entitlement}/history.csv")
        self.assertTrue(content_type.startswith("text/csv"), content_type)
        rows = list(csv.DictReader(io.StringIO(text)))
        self.assertEqual([(kind, str(seat or ""), field or "", old or "", new or "", "127.0.0.1")
                          for kind, _, seat, field, old, new in expected],
                         [(r["kind"], r["seat"], r["field"], r["old_value"], r["new_value"],
                           r["client_address"]) for r in rows], "the history's CSV")
        # The same changes: the same ids and times in all three.
        self.assertEqual([(str(e["id"]), e["at"]) for e in events],
                         [(r["change"], r["at"]) for r in rows])
        self.assertEqual([e["at"] for e in events], [row[0] for row in page])
        self.assertTrue(all(r["entitlement"] == str(entitlement) for r in rows))


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"browser: {result.testsRun - failed} passed, {failed} failed")
    sys.exit(0 if failed == 0 and result.testsRun > 0 else 1)
