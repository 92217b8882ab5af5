"""The content policy of served pages: no inline script, no network; inline styles and data images work."""

import os
import socket
import unittest

from harness import TestHostCase

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")


class ContentPolicyTest(TestHostCase):
    pages = PAGES

    def test_inline_script_is_blocked_while_inline_style_and_data_image_work(self):
        status, _, _ = self.host.load("quillmark://app/policy.html")
        self.assertEqual(status, 200)
        result = self.host.js("""
            const image = document.getElementById("data-image");
            if (!image.complete) await new Promise((done) => image.addEventListener("load", done));
            return {
                inlineScriptRan: window.inlineScriptRan === true,
                colour: getComputedStyle(document.getElementById("styled")).color,
                imageWidth: image.naturalWidth,
                shellScript: typeof window.__SHELL__.invoke,
            };
        """)
        self.assertEqual(result, {"inlineScriptRan": False, "colour": "rgb(1, 2, 3)", "imageWidth": 2,
                                  "shellScript": "function"})

    def test_fetch_to_a_network_address_never_leaves_the_page(self):
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        listener.settimeout(2)
        port = listener.getsockname()[1]
        outcome = self.host.js(f"""
            try {{
                await fetch("http://127.0.0.1:{port}/probe");
                return "fetched";
            }} catch (error) {{
                return "blocked";
            }}
        """)
        self.assertEqual(outcome, "blocked")
        with self.assertRaises(socket.timeout):
            listener.accept()


if __name__ == "__main__":
    unittest.main()
