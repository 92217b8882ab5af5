"""The window keeps the embedded page: navigations elsewhere and new windows are refused."""

import socket
import threading
import time
import unittest

from harness import TestHostCase

# How long a refused navigation is given to show up anyway; a loopback connection takes milliseconds.
SETTLE_SECONDS = 2


class LoopbackListener:
    """A TCP listener on 127.0.0.1 that counts the requests sent to it. (WebKit may open a connection ahead of a
    navigation it is about to decide on; only a request shows that something was loaded.)"""

    def __init__(self):
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.requests = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        with connection:
            connection.settimeout(SETTLE_SECONDS)
            try:
                data = connection.recv(4096)
            except OSError:
                return
            if data:
                self.requests.append(data.split(b"\r\n", 1)[0].decode(errors="replace"))

    def close(self):
        self.socket.close()


class KeepsItsPageTest(TestHostCase):
    def setUp(self):
        super().setUp()
        self.listener = LoopbackListener()
        self.addCleanup(self.listener.close)

    def assert_page_kept(self):
        """Nothing reached the listener, no page loaded, and the page is the same document as before."""
        time.sleep(SETTLE_SECONDS)
        self.assertEqual(self.listener.requests, [])
        self.assertTrue(self.host.loads.empty(), self.host.loads.queue)
        self.assertEqual(self.host.js("return [location.href, window.__kept];"),
                         ["quillmark://app/index.html", True])

    def test_navigation_and_new_windows_are_refused(self):
        away = f"http://127.0.0.1:{self.listener.port}"
        cases = [
            ("location", f'location = "{away}/away";'),
            ("a link followed", f'const a = document.createElement("a"); a.href = "{away}/link"; '
                                'document.body.append(a); a.click();'),
            ("a form sent", f'const f = document.createElement("form"); f.action = "{away}/form"; '
                            'f.method = "get"; document.body.append(f); f.submit();'),
            ("a blank page", 'location = "about:blank";'),
            ("another host of the page's scheme", 'location = "quillmark://other/index.html";'),
            ("a file", 'location = "file:///etc/hostname";'),
            ("window.open", f'return window.open("{away}/popup") === null;'),
            ("window.open without an address", 'return window.open() === null;'),
            ("a link to a new window", f'const a = document.createElement("a"); a.href = "{away}/new"; '
                                       'a.target = "_blank"; document.body.append(a); a.click();'),
        ]
        for what, script in cases:
            with self.subTest(what):
                self.host.js("window.__kept = true;")
                result = self.host.js(script)
                if script.startswith("return"):
                    self.assertIs(result, True)
                self.assert_page_kept()


if __name__ == "__main__":
    unittest.main()
