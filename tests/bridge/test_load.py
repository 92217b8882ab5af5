"""Load on quillmark-bridge: 10,000 mixed requests, installs among them running at the same time on the stand-in
machine, give 10,000 answers, each on its own line with its own id, and the driver ends."""

import base64
import json
import subprocess
import unittest

from test_bridge import BIN, VERSION, StandinMachine

COUNT = 10_000
INSTALL_EVERY = 100
NOT_FOUND = object()


def request_and_check(i):
    """The request with id `i` and a check of its answer (the answer object minus its id)."""
    kind = i % 8
    if i % INSTALL_EVERY == 0:
        return ({"cmd": "install", "args": {"desktopShortcut": i % 200 == 0}},
                lambda a: a == {"ok": None} or isinstance(a.get("err"), str))
    if i % 50 == 1:
        return {"cmd": "app_running"}, lambda a: a in ({"ok": False}, {"ok": True})
    if i % 50 == 2:
        return {"cmd": "setup_info"}, lambda a: a["ok"]["version"] == VERSION
    if kind == 0:
        return {"cmd": "open_link", "args": {"url": f"https://quillmark.app/{i}"}}, lambda a: a == {"ok": None}
    if kind == 1:
        return {"cmd": "open_link", "args": {"url": f"http://quillmark.app/{i}"}}, lambda a: a == {"err": "bad link"}
    if kind == 2:
        return {"cmd": f"command-{i}"}, lambda a: a == {"err": f"Command command-{i} not found"}
    if kind == 3:
        return ({"cmd": "install", "args": {"desktopShortcut": str(i)}},
                lambda a: a["err"].startswith("invalid args `desktopShortcut` for command `install`: invalid type"))
    if kind == 4:
        return ({"cmd": "install", "bytes": base64.b64encode(i.to_bytes(4, "little")).decode()},
                lambda a: a["err"].endswith("but the IPC call used a bytes payload"))
    if kind == 5:
        return {"cmd": "open_link", "args": [i]}, lambda a: a["err"].endswith("missing required key url")
    if kind == 6:
        return {"cmd": "install"}, lambda a: a["err"].endswith("missing required key desktopShortcut")
    return ({"cmd": "open_link", "bytes": "!"}, lambda a: a == {"err": '"bytes" is not a base64 string'})


class LoadTest(unittest.TestCase):
    def test_ten_thousand_mixed_requests_get_one_answer_line_each(self):
        machine = StandinMachine()
        self.addCleanup(machine.close)
        machine.env["QUILLMARK_STANDIN_INSTALLER_DELAY_MS"] = "20"
        checks = {}
        lines = []
        for i in range(COUNT):
            request, check = request_and_check(i)
            checks[i] = check
            lines.append(json.dumps({"id": i, **request}))
        done = subprocess.run([BIN / "quillmark-bridge"], input=("\n".join(lines) + "\n").encode(),
                              capture_output=True, env=machine.env, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        output = [json.loads(line) for line in done.stdout.decode().split("\n")[:-1]]
        answers = [m for m in output if "id" in m]
        events = [m for m in output if "event" in m]
        self.assertEqual(len(answers) + len(events), len(output))
        self.assertEqual(sorted(a["id"] for a in answers), list(range(COUNT)))
        wrong = [a for a in answers if not checks[a["id"]]({k: v for k, v in a.items() if k != "id"})]
        self.assertEqual(wrong, [])
        self.assertTrue(all(e["event"] == "setup-stage" and e["payload"] in ("permission", "installing")
                            for e in events))
        # Installs at once may collide and fail before they start; each that installed told both stages.
        installed = [a for a in answers if a["id"] % INSTALL_EVERY == 0 and a == {"id": a["id"], "ok": None}]
        stages = [e["payload"] for e in events]
        self.assertTrue(installed, "no install among the load succeeded")
        self.assertGreaterEqual(min(stages.count("permission"), stages.count("installing")), len(installed),
                                f"{len(installed)} installs, stages told: {stages}")


if __name__ == "__main__":
    unittest.main()
