"""A real Ctrl+V in Chromium of what a Wine program put on the clipboard, shared by the path suite's
browser scripts."""
import subprocess
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

CLIPBOARD_NUDGER = ("while :; do timeout 2 xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1;"
                    " sleep 0.3; done")


def paste(browser, text_area, step):
    """Ctrl+V into TEXT_AREA, which has the focus; returns what it holds then. Now and then Wine's
    clipboard leaves Chromium's request unanswered until another request on the X display reaches
    it; Chromium then waits on, and has pasted nothing. While Chromium pastes, the clipboard's
    targets are asked for now and then (CLIPBOARD_NUDGER), and an empty paste is tried twice more.
    STEP reports each attempt."""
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
