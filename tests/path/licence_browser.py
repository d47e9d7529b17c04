#!/usr/bin/python3
"""The licence's way through the website in a real Chromium on the current DISPLAY: the vendor
issues it from the receipt's page, and the customer collects it from the private link.

licence_browser.py vendor URL RECEIPT LANGUAGE SCREENSHOT [once]
    Opens the vendor's page of the receipt (the vendor password from PASTELINE_VENDOR_PASSWORD) and
    issues a licence of LICENCE_PRODUCT with the form; unless "once", issues a second one, which the
    page asks to confirm, and confirms. Prints "first" and "second", the licence texts the page
    showed after each issue.
licence_browser.py customer PRIVATE_LINK LANGUAGE SCREENSHOT
    Opens the private link and clicks Copy. Prints "licence", the text in the box, then waits for a
    line on standard input before it quits: the clipboard is Chromium's until then.
licence_browser.py activate URL KEY LANGUAGE SCREENSHOT
    Opens /activate, pastes the clipboard (the dialog's Copy) by Ctrl+V into the text area, types
    the activation key and activates. When every seat is taken it prints "seats", the number of
    seats listed, picks the first and moves it to this machine. Prints "outcome" (activated or
    moved) and "licence", then clicks Copy and waits for a line on standard input as customer does.
"""
import base64
import os
import sys

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_setup import chromium  # noqa: E402
from wine_paste import paste  # noqa: E402


def step(what):
    print("licence browser:", what, file=sys.stderr, flush=True)


def wait_for(browser, element_id, seconds=20):
    return WebDriverWait(browser, seconds).until(
        expected_conditions.presence_of_element_located((By.ID, element_id)))


def click(browser, element):
    """A real click with the mouse, as the vendor or the customer makes it."""
    ActionChains(browser).move_to_element(element).click().perform()


def issue_with_the_form(browser, product):
    form = wait_for(browser, "issue-licence")
    fields = {"product": product, "features": "0,1", "tolerance": "1", "expires": "2099-12-31"}
    for name, value in fields.items():
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    step("issuing")
    click(browser, form.find_element(By.ID, "issue-licence-button"))


def issued_licence(browser, before=""):
    """The licence the answered page shows, once it is another than BEFORE and no confirmation is
    asked for. While the browser goes from page to page, an element it was asked about may belong
    to the page it left: that is a wait, not a failure."""
    def shown(browser):
        if browser.find_elements(By.ID, "confirm-issue"):
            # The page being left, after a confirmation; or a confirmation asked for the first issue.
            if not before:
                raise SystemExit("the first licence of the receipt asked for a confirmation")
            return False
        licences = browser.find_elements(By.ID, "issued-licence")
        text = licences[0].text.strip() if licences else ""
        return text if text and text != before else False
    return WebDriverWait(browser, 20, ignored_exceptions=(WebDriverException,)).until(shown)


def vendor(url, receipt, language, screenshot, times="twice"):
    browser = chromium(language)
    try:
        browser.set_page_load_timeout(30)
        token = base64.b64encode(
            ("vendor:" + os.environ["PASTELINE_VENDOR_PASSWORD"]).encode()).decode()
        browser.execute_cdp_cmd("Network.enable", {})
        browser.execute_cdp_cmd("Network.setExtraHTTPHeaders",
                                {"headers": {"Authorization": "Basic " + token}})
        page = f"{url}vendor/received/{receipt}"
        product = os.environ["LICENCE_PRODUCT"]
        step("opening " + page)
        browser.get(page)
        issue_with_the_form(browser, product)
        first = issued_licence(browser)
        print("first", first, flush=True)
        if times == "once":
            browser.save_screenshot(screenshot)
            return

        step("opening it again for a second licence")
        browser.get(page)
        issue_with_the_form(browser, product)
        confirm = wait_for(browser, "confirm-issue")
        # The page still shows the receipt's newest licence: the first, until the vendor confirms.
        shown = browser.find_elements(By.ID, "issued-licence")
        if shown and shown[0].text.strip() != first:
            raise SystemExit("a second licence was issued before it was confirmed")
        step("confirming")
        click(browser, confirm.find_element(By.ID, "confirm-issue-button"))
        second = issued_licence(browser, first)
        browser.save_screenshot(screenshot)
        print("second", second)
    finally:
        browser.quit()


def customer(link, language, screenshot):
    browser = chromium(language)
    try:
        browser.set_page_load_timeout(30)
        step("opening the private link")
        browser.get(link)
        box = wait_for(browser, "licence-text")
        if box.get_attribute("readonly") is None:
            raise SystemExit("the licence box can be written to")
        step("copying")
        click(browser, browser.find_element(By.ID, "copy-licence"))
        browser.save_screenshot(screenshot)
        print("licence", box.get_property("value").strip(), flush=True)
        step("waiting until the licence is pasted")
        sys.stdin.readline()
    finally:
        browser.quit()


def activate(url, key, language, screenshot):
    browser = chromium(language)
    try:
        browser.set_page_load_timeout(30)
        step("opening the activation page")
        browser.get(f"{url}activate?lang={language}")
        text_area = wait_for(browser, "text")
        click(browser, text_area)
        WebDriverWait(browser, 10).until(lambda b: b.switch_to.active_element == text_area)
        paste(browser, text_area, step)
        browser.find_element(By.ID, "key").send_keys(key)
        step("activating")
        click(browser, browser.find_element(By.ID, "activate"))
        WebDriverWait(browser, 20, ignored_exceptions=(WebDriverException,)).until(
            lambda b: b.find_elements(By.ID, "licence-text") or b.find_elements(By.ID, "seats")
            or b.find_elements(By.ID, "error"))
        outcome = "activated"
        if browser.find_elements(By.ID, "seats"):
            seats = browser.find_elements(By.CSS_SELECTOR, "#seats tr.seat")
            print("seats", len(seats), flush=True)
            browser.save_screenshot(screenshot.replace(".png", "-seats.png"))
            click(browser, seats[0].find_element(By.CSS_SELECTOR, "input[type=radio]"))
            step("moving the seat")
            click(browser, browser.find_element(By.ID, "move"))
            wait_for(browser, "licence-text")
            outcome = "moved"
        elif browser.find_elements(By.ID, "error"):
            raise SystemExit("refused: " + browser.find_element(By.ID, "error").text)
        box = browser.find_element(By.ID, "licence-text")
        click(browser, browser.find_element(By.ID, "copy-licence"))
        browser.save_screenshot(screenshot)
        print("outcome", outcome, flush=True)
        print("licence", box.get_property("value").strip(), flush=True)
        step("waiting until the licence is pasted")
        sys.stdin.readline()
    finally:
        browser.quit()


def main():
    command = sys.argv[1]
    if command == "vendor":
        vendor(*sys.argv[2:7])
    elif command == "customer":
        customer(*sys.argv[2:5])
    elif command == "activate":
        activate(*sys.argv[2:6])
    else:
        raise SystemExit("usage: licence_browser.py vendor|customer|activate ...")


if __name__ == "__main__":
    main()
