#!/usr/bin/env python3
"""A page held open in headless Chromium, driven over the DevTools protocol on a pipe
(--remote-debugging-pipe: no port, nothing beyond loopback). Used by web_e2e.sh:

    browser_page.py URL SCREENSHOT SCPI_PORT

It loads the station's welcome page, checks that the script runs (the page marks each status it
received), sets a channel's frequency over the raw SCPI socket, and waits for the open page to show
it. A reload would lose a mark the script leaves on the window, so the value must have come by the
page's own polling. It prints what it measured and exits 0 when every check held."""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        # Chromium reads its commands on descriptor 3 and writes its answers on descriptor 4.
        def pipes_on_3_and_4():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--remote-debugging-pipe", "--user-data-dir=" + profile, "--window-size=1000,1400",
             "about:blank"],
            preexec_fn=pipes_on_3_and_4, pass_fds=(3, 4), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise RuntimeError("the browser closed its pipe")
                self.buffer += chunk
            text, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(text)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer.get("result", {})

    def open(self, url):
        target = self.call("Target.createTarget", {"url": url}, session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result.get("result", {}).get("value")

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def wait_for(what, seconds, interval=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(interval)
    return what()


def scpi(port, line):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(line.encode() + b"\n*OPC?\n")
        answer = b""
        while not answer.endswith(b"\n"):
            answer += connection.recv(100)
        return answer.decode().strip()


def main():
    url, screenshot, scpi_port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    failures = []
    profile = tempfile.mkdtemp(prefix="kx24-chromium-")  # the artefact folder keeps the screenshot only
    browser = Browser(profile)
    try:
        browser.open(url)
        updated = lambda: browser.evaluate("document.body && document.body.getAttribute('data-updated')")
        if not wait_for(updated, 20):
            failures.append("the page's script never received a status")
        browser.evaluate("window.kept = 'the same page'")
        # The status the page holds when the setting is made; one taken after it must show it.
        answer = scpi(scpi_port, "CARD1:CHAN1:FREQ 4321 kHz")
        made, made_wall = time.monotonic(), time.time()
        if answer != "1":
            failures.append("the SCPI setting was not completed: " + answer)
        # The first status taken after the setting (the snapshot's own clock) must show it: the
        # script writes the status's time and its fields in one step.
        fresh = wait_for(lambda: float(updated() or 0) > made_wall, 10)
        elapsed = time.monotonic() - made
        cell = browser.evaluate("document.getElementById('card1-ch1-output').textContent")
        if not fresh:
            failures.append("the page received no status taken after the setting")
        elif cell != "4321.0":
            failures.append("the first status after the setting shows %r, not 4321.0" % cell)
        if browser.evaluate("window.kept") != "the same page":
            failures.append("the page was reloaded")
        print("the setting appeared on the open page %.2f s after it was made (the page polls once a second)"
              % elapsed)
        image = browser.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
        with open(screenshot, "wb") as file:
            file.write(base64.b64decode(image["data"]))
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
