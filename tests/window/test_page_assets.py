"""The web view receives each page file exactly as it is in installer/ui, and nothing for paths outside the table."""

import os
import unittest

from harness import UI_DIR, TestHostCase

ASSETS = {
    "/app-icon.png": "image/png",
    "/index.html": "text/html",
    "/setup.css": "text/css",
    "/setup.js": "text/javascript",
}


class PageAssetsTest(TestHostCase):
    def test_each_asset_arrives_unchanged_with_its_type(self):
        for key, mime_type in ASSETS.items():
            with self.subTest(key=key):
                status, received_type, data = self.host.load("quillmark://app" + key)
                self.assertEqual(status, 200)
                self.assertEqual(received_type, mime_type)
                with open(os.path.join(UI_DIR, key.lstrip("/")), "rb") as file:
                    self.assertEqual(data, file.read())

    def test_paths_outside_the_table_are_not_found(self):
        for address in ("quillmark://app/missing.html", "quillmark://app/", "quillmark://app/INDEX.HTML",
                        "quillmark://app/ui/index.html"):
            with self.subTest(address=address):
                status, _, _ = self.host.load(address)
                self.assertEqual(status, 404)


if __name__ == "__main__":
    unittest.main()
