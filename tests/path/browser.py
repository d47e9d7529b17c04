#!/usr/bin/python3
"""Pastes the clipboard into the website in a real Chromium, not headless, on the current DISPLAY,
as a customer does: a click into the text area, Ctrl+V, a reference typed, a click on send.

browser.py URL REFERENCE LANGUAGE SCREENSHOT
LANGUAGE (en or pl) is the language the browser asks for. Prints what the answered page shows, one
fact a line: "lang", "receipt", "line", and "pasted" (the text area's value as UTF-8 hex).
"""
import sys

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait


def step(what):
    print("browser:", what, file=sys.stderr, flush=True)


def chromium(language):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--no-sandbox", "--disable-dev-shm-usage", "--no-first-run",
                     "--window-position=0,0", "--window-size=1000,900",
                     "--disable-features=Translate", "--password-store=basic",
                     f"--lang={language}"]:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def open_page(url, language):
    """A Chromium with the page open. Now and then a Chromium started here never finishes loading
    the first page; such a browser is given up after 30 seconds and one more is started."""
    for attempt in (1, 2):
        step("starting Chromium")
        browser = chromium(language)
        browser.set_page_load_timeout(30)
        try:
            step("opening " + url)
            browser.get(url)
            return browser
        except TimeoutException:
            step(f"the page did not load in 30 seconds (attempt {attempt})")
            browser.quit()
    raise SystemExit("the page did not load")


def main():
    url, reference, language, screenshot = sys.argv[1:5]
    browser = open_page(url, language)
    try:
        text_area = browser.find_element(By.ID, "text")
        ActionChains(browser).move_to_element(text_area).click().perform()
        WebDriverWait(browser, 10).until(lambda b: b.switch_to.active_element == text_area)
        ActionChains(browser).key_down(Keys.CONTROL).send_keys("v").key_up(Keys.CONTROL).perform()
        step("pasted")
        pasted = text_area.get_property("value")
        if not pasted:
            raise SystemExit("nothing was pasted")
        browser.find_element(By.ID, "reference").send_keys(reference)
        step("sending")
        browser.find_element(By.ID, "send").click()
        WebDriverWait(browser, 20).until(
            expected_conditions.presence_of_element_located((By.ID, "receipt")))
        step("answered")
        browser.save_screenshot(screenshot)
        print("lang", browser.find_element(By.TAG_NAME, "html").get_attribute("lang"))
        print("receipt", browser.find_element(By.ID, "receipt").text)
        print("line", browser.find_element(By.ID, "line").text)
        print("pasted", pasted.encode("utf-8").hex())
    finally:
        step("quitting")
        browser.quit()
        step("done")


if __name__ == "__main__":
    main()
