#!/usr/bin/python3
"""The website in a real browser: Debian's Chromium, not headless, on a private Xvfb, driven by
Debian's Selenium. The text reaches the page the way a customer's does: it is put on the X
clipboard and pasted with Ctrl+V into the text area that has the focus when the page opens.

Run by make test with the built pasteline: test_website.py PASTELINE SCREENSHOT_DIR
"""
import os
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


def post_json(website, path, body):
    """The JSON answer of a POST with the vendor's password; an HTTP error raises."""
    import base64
    import json
    token = base64.b64encode(f"vendor:{PASSWORD}".encode()).decode()
    request = urllib.request.Request(
        website.url + path, data=json.dumps(body).encode(),
        headers={"Authorization": "Basic " + token, "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.load(answer)


class Website:
    def __init__(self, store, options=()):
        env = dict(os.environ, PASTELINE_VENDOR_PASSWORD=PASSWORD)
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

    def vendor_browser(self, javascript=True):
        browser = chromium(javascript=javascript)
        browser.execute_cdp_cmd("Network.enable", {})
        import base64
        token = base64.b64encode(f"vendor:{PASSWORD}".encode()).decode()
        browser.execute_cdp_cmd("Network.setExtraHTTPHeaders",
                                {"headers": {"Authorization": "Basic " + token}})
        return browser

    def click_and_wait(self, browser, button, element):
        """Clicks the button and waits for a new page with the element."""
        old = browser.find_element(By.TAG_NAME, "html")
        browser.find_element(By.ID, button).click()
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
            expected_conditions.presence_of_element_located((By.ID, element)))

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
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 390, "height": 844, "deviceScaleFactor": 1,
                                 "mobile": True})
        try:
            if url:
                browser.get(url)
            width = browser.execute_script("return document.documentElement.scrollWidth")
            browser.save_screenshot(os.path.join(ARTIFACTS, name + ".png"))
            self.assertLessEqual(width, 390, f"{url} is {width} px wide at 390 px")
        finally:
            browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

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


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"browser: {result.testsRun - failed} passed, {failed} failed")
    sys.exit(0 if failed == 0 and result.testsRun > 0 else 1)
