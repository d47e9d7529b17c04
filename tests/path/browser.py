#!/usr/bin/python3
"""Pastes the clipboard into the website in a real Chromium, not headless, on the current DISPLAY,
as a customer does: a click into the text area, Ctrl+V, a reference typed, a click on send.

browser.py URL REFERENCE LANGUAGE SCREENSHOT
LANGUAGE (en or pl) is the language the browser asks for. Prints what the answered page shows, one
fact a line: "lang", "receipt", "link" (the customer's private link), "line", and "pasted" (the
text area's value as UTF-8 hex).
"""
import os
import subprocess
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_setup import chromium  # noqa: E402

CLIPBOARD_NUDGER = ("while :; do timeout 2 xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1;"
                    " sleep 0.3; done")


def step(what):
    print("browser:", what, file=sys.stderr, flush=True)


def open_page(url, language):
    step("starting Chromium")
    browser = chromium(language)
    browser.set_page_load_timeout(30)
    step("opening " + url)
    browser.get(url)
    return browser


def paste(browser, text_area):
    """A real Ctrl+V. Now and then Wine's clipboard leaves Chromium's request unanswered until
    another request on the X display reaches it; Chromium then waits on, and has pasted nothing.
    While Chromium pastes, the clipboard's targets are asked for now and then (clipboard_nudger),
    and an empty paste is tried twice more."""
    for attempt in (1, 2, 3):
        nudger = subprocess.Popen(["sh", "-c", CLIPBOARD_NUDGER])
        try:
            ActionChains(browser).key_down(Keys.CONTROL).send_keys("v").key_up(Keys.CONTROL).perform()
        finally:
            nudger.kill()
            nudger.wait()
        pasted = text_area.get_property("value")
        if pasted:
            step(f"pasted (attempt {attempt})")
            return pasted
        step(f"pasted nothing (attempt {attempt})")
        time.sleep(1)
    raise SystemExit("nothing was pasted")


def main():
    url, reference, language, screenshot = sys.argv[1:5]
    browser = open_page(url, language)
    try:
        text_area = browser.find_element(By.ID, "text")
        ActionChains(browser).move_to_element(text_area).click().perform()
        WebDriverWait(browser, 10).until(lambda b: b.switch_to.active_element == text_area)
        pasted = paste(browser, text_area)
        browser.find_element(By.ID, "reference").send_keys(reference)
        step("sending")
        browser.find_element(By.ID, "send").click()
        WebDriverWait(browser, 20).until(
            expected_conditions.presence_of_element_located((By.ID, "receipt")))
        step("answered")
        browser.save_screenshot(screenshot)
        print("lang", browser.find_element(By.TAG_NAME, "html").get_attribute("lang"))
        print("receipt", browser.find_element(By.ID, "receipt").text)
        for link in browser.find_elements(By.ID, "private-link"):
            print("link", link.get_attribute("href"))
        print("line", browser.find_element(By.ID, "line").text)
        print("pasted", pasted.encode("utf-8").hex())
    finally:
        step("quitting")
        browser.quit()
        step("done")


if __name__ == "__main__":
    main()
