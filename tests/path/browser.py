#!/usr/bin/python3
"""Pastes the clipboard into the website in a real Chromium, not headless, on the current DISPLAY,
as a customer does: a click into the text area, Ctrl+V, a reference typed, a click on send.

browser.py URL REFERENCE LANGUAGE SCREENSHOT
LANGUAGE (en or pl) is the language the browser asks for. Prints what the answered page shows, one
fact a line: "lang", "receipt", "link" (the customer's private link), "line", and "pasted" (the
text area's value as UTF-8 hex).
"""
import os
import sys

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_setup import chromium  # noqa: E402
from wine_paste import paste  # noqa: E402


def step(what):
    print("browser:", what, file=sys.stderr, flush=True)


def open_page(url, language):
    step("starting Chromium")
    browser = chromium(language)
    browser.set_page_load_timeout(30)
    step("opening " + url)
    browser.get(url)
    return browser


def main():
    url, reference, language, screenshot = sys.argv[1:5]
    browser = open_page(url, language)
    try:
        text_area = browser.find_element(By.ID, "text")
        ActionChains(browser).move_to_element(text_area).click().perform()
        WebDriverWait(browser, 10).until(lambda b: b.switch_to.active_element == text_area)
        pasted = paste(browser, text_area, step)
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
