"""What the browser suites share: a private Xvfb, and Debian's Chromium, not headless, driven by
Debian's chromedriver through Selenium."""
import os
import subprocess
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import SessionNotCreatedException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.remote.remote_connection import RemoteConnection

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# Selenium waits for chromedriver's answer without end by default: a browser stuck in a command
# (say, on a clipboard that never answers) would hang the suite instead of failing it.
COMMAND_TIMEOUT_SECONDS = 60


def start_xvfb(displays=range(140, 180)):
    """Starts Xvfb on the first free display of DISPLAYS; returns its process and the display name.
    The caller ends the process."""
    for display in displays:
        if os.path.exists(f"/tmp/.X11-unix/X{display}") or os.path.exists(f"/tmp/.X{display}-lock"):
            continue
        process = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x1024x24",
                                    "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        for _ in range(50):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                return process, f":{display}"
            if process.poll() is not None:
                break
            time.sleep(0.1)
        # Another run took the display first, or this one never came up.
        if process.poll() is None:
            process.kill()
            process.wait()
    raise RuntimeError("cannot start Xvfb")


def chromium(language=None, javascript=True):
    """A Chromium window at the top left of the current DISPLAY. LANGUAGE (such as "en" or "pl"),
    when given, is the interface language and the one the browser asks pages for."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    arguments = ["--no-sandbox", "--disable-dev-shm-usage", "--no-first-run",
                 "--window-position=0,0", "--window-size=1000,900",
                 "--disable-features=Translate", "--password-store=basic"]
    preferences = {}
    if language:
        arguments.append(f"--lang={language}")
        preferences["intl.accept_languages"] = language
    if not javascript:
        preferences["profile.managed_default_content_settings.javascript"] = 2
    for argument in arguments:
        options.add_argument(argument)
    RemoteConnection.set_timeout(COMMAND_TIMEOUT_SECONDS)
    if preferences:
        options.add_experimental_option("prefs", preferences)
    # Now and then a Chromium started right after another has quit exits before the session is
    # made ("Chrome instance exited"); a new start is then tried.
    for attempt in (1, 2, 3):
        try:
            return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        except SessionNotCreatedException as error:
            if attempt == 3:
                raise
            print(f"browser: Chromium did not start (attempt {attempt}): {error.msg}",
                  file=sys.stderr, flush=True)
            time.sleep(2)
