#!/usr/bin/env python3
"""The setup program's discovery of the WebView2 runtime against the SDK's own loader, under Wine; run by
tests/wine/run.sh.

Each case is a fake machine: copies of the runtime double (EmbeddedBrowserWebView.dll) in version folders
(<folder>\\EBWebView\\x64\\EmbeddedBrowserWebView.dll), EdgeUpdate registrations and loader policies in the
registry, and loader environment variables. On it runtime-discovery-probe.exe asks for an environment twice:
through the SDK's WebView2Loader.dll (the oracle, run from the restored package) and through the setup
program's own discovery. Both must make the same requests, each to the same copy of the double with the same
runtime type, user data folder, running-instance flag and options, and come to the same outcome; and the
loader's requests must be the ones the case expects, so that an oracle which finds nothing anywhere cannot pass
the table. A second table scripts the double to fail environment creation on an installed runtime, once or every
time, and requires the same requests and the same outcome from both.

Usage: runtime_discovery_checks.py WINE_TESTS_DIR [CASE ...]   (the cases by name, or K/N: a share of them)
(WINEPREFIX, WINE64 and the other Wine variables come from the environment.)
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from check_harness import (BUILD, PREFIX, WINE, CheckFailed, check, json_lines, part, precondition, run_checks,
                           script_arguments, windows_path)

IDENTIFIER = "app.quillmark.setup"
FAKE_ROOT = "C:\\fake-runtimes"
CHANNELS = {
    "stable": "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    "beta": "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    "dev": "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    "canary": "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
}
# EdgeUpdate's keys as the 32-bit view shows them: HKLM\SOFTWARE is redirected, HKCU\Software is shared.
CLIENT_STATE = {"HKLM": r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\ClientState",
                "HKCU": r"HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate\ClientState"}
POLICIES = {"HKLM": r"HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Microsoft\Edge\WebView2",
            "HKCU": r"HKEY_CURRENT_USER\Software\Policies\Microsoft\Edge\WebView2"}
CLEAN_KEYS = [*CLIENT_STATE.values(), *POLICIES.values(),
              r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\EdgeUpdate\ClientState"]
PROGRAM = "runtime-discovery-probe.exe"
NOT_FOUND = 0x80070002  # HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
E_ACCESSDENIED = 0x80070005


def runtime(root, channel, version="120.0.2210.91", library=True, registered_with=""):
    """A runtime registered for `channel` in `root`, in a version folder named `version`; the registration
    names the folder followed by `registered_with`."""
    return {"root": root, "channel": channel, "version": version, "library": library,
            "registered_with": registered_with}


def policy(root, name, data, value=PROGRAM):
    """A loader policy `name` in `root` (a REG_DWORD when `data` is a number); `value` "" is the key's default
    value."""
    return {"root": root, "name": name, "data": data, "value": value}


def folder_of(item):
    return f"{FAKE_ROOT}\\{item['root']}-{item['channel']}\\{item['version']}"


STABLE_MACHINE = runtime("HKLM", "stable")
STABLE_USER = runtime("HKCU", "stable", "121.0.2277.83")
BETA_MACHINE = runtime("HKLM", "beta", "122.0.2365.16")
NAMED = f"{FAKE_ROOT}\\named\\130.0.1.0"
OTHER_NAMED = f"{FAKE_ROOT}\\policy-named\\131.0.1.0"
ANY_NAMED = f"{FAKE_ROOT}\\any-program\\132.0.1.0"
DATA_OVERRIDE = "C:\\users\\Public\\quillmark-data-override"
# The end of the data folder the setup program uses when nothing overrides it.
DEFAULT_DATA = "\\AppData\\Local\\app.quillmark.setup\\EBWebView"

# (what the case is, runtimes, policies, environment, the folder of the copy expected to answer or None[, the
# end of the data folder it is expected to be asked for])
CASES = [
    ("none", [], [], {}, None),
    ("per-machine", [STABLE_MACHINE], [], {}, folder_of(STABLE_MACHINE)),
    ("per-user", [STABLE_USER], [], {}, folder_of(STABLE_USER)),
    ("both: the machine's wins", [STABLE_MACHINE, STABLE_USER], [], {}, folder_of(STABLE_MACHINE)),
    ("below 86.0.616.0", [runtime("HKLM", "stable", "86.0.615.9")], [], {}, None),
    ("below 86.0.616.0 for the machine, newer for the user",
     [runtime("HKLM", "stable", "86.0.615.9"), STABLE_USER], [], {}, folder_of(STABLE_USER)),
    ("exactly 86.0.616.0", [runtime("HKLM", "stable", "86.0.616.0")], [], {},
     folder_of(runtime("HKLM", "stable", "86.0.616.0"))),
    ("a folder name that is not a version", [runtime("HKLM", "stable", "current")], [], {}, None),
    ("a name that is not a version for the machine, a version for the user",
     [runtime("HKLM", "stable", "current"), STABLE_USER], [], {}, folder_of(STABLE_USER)),
    ("a name read leniently: 120.0.beta.1 counts as 120.0.0.1", [runtime("HKLM", "stable", "120.0.beta.1")], [],
     {}, folder_of(runtime("HKLM", "stable", "120.0.beta.1"))),
    ("a name read leniently: three numbers, 86.0.616", [runtime("HKCU", "stable", "86.0.616")], [], {},
     folder_of(runtime("HKCU", "stable", "86.0.616"))),
    ("a name read leniently: 86.0.615.99999 is still too old", [runtime("HKCU", "stable", "86.0.615.99999")], [],
     {}, None),
    ("a registration ending with a backslash", [runtime("HKLM", "stable", registered_with="\\")], [], {}, None),
    ("a registration ending with a backslash for the machine, plain for the user",
     [runtime("HKLM", "stable", registered_with="\\"), STABLE_USER], [], {}, folder_of(STABLE_USER)),
    ("a registration ending with a slash: the version before it still reads",
     [runtime("HKLM", "stable", registered_with="/")], [], {}, folder_of(STABLE_MACHINE)),
    ("registered but the library missing", [runtime("HKLM", "stable", "119.0.1.0", library=False)], [], {}, None),
    ("registered for the machine without its library, complete for the user",
     [runtime("HKLM", "stable", "119.0.1.0", library=False), STABLE_USER], [], {}, folder_of(STABLE_USER)),
    ("beta only", [BETA_MACHINE], [], {}, folder_of(BETA_MACHINE)),
    ("dev and canary only", [runtime("HKCU", "dev", "123.0.1.0"), runtime("HKLM", "canary", "124.0.1.0")], [],
     {}, folder_of(runtime("HKCU", "dev", "123.0.1.0"))),
    ("stable and beta", [STABLE_MACHINE, BETA_MACHINE], [], {}, folder_of(STABLE_MACHINE)),
    ("stable and beta, WEBVIEW2_RELEASE_CHANNELS=1", [STABLE_MACHINE, BETA_MACHINE], [],
     {"WEBVIEW2_RELEASE_CHANNELS": "1"}, folder_of(BETA_MACHINE)),
    ("stable and beta, WEBVIEW2_RELEASE_CHANNELS=1,0", [STABLE_MACHINE, BETA_MACHINE], [],
     {"WEBVIEW2_RELEASE_CHANNELS": "1,0"}, folder_of(STABLE_MACHINE)),
    ("stable only, WEBVIEW2_RELEASE_CHANNELS=2,3", [STABLE_MACHINE], [],
     {"WEBVIEW2_RELEASE_CHANNELS": "2,3"}, None),
    ("stable and beta, WEBVIEW2_CHANNEL_SEARCH_KIND=1", [STABLE_MACHINE, BETA_MACHINE], [],
     {"WEBVIEW2_CHANNEL_SEARCH_KIND": "1"}, folder_of(BETA_MACHINE)),
    ("stable and beta, WEBVIEW2_RELEASE_CHANNEL_PREFERENCE=1", [STABLE_MACHINE, BETA_MACHINE], [],
     {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "1"}, folder_of(BETA_MACHINE)),
    ("stable and beta, ReleaseChannels policy 1", [STABLE_MACHINE, BETA_MACHINE],
     [policy("HKLM", "ReleaseChannels", "1")], {}, folder_of(BETA_MACHINE)),
    ("stable and beta, ChannelSearchKind policy 1", [STABLE_MACHINE, BETA_MACHINE],
     [policy("HKCU", "ChannelSearchKind", "1")], {}, folder_of(BETA_MACHINE)),
    ("stable and beta, ChannelSearchKind policy 1 as a DWORD", [STABLE_MACHINE, BETA_MACHINE],
     [policy("HKLM", "ChannelSearchKind", 1)], {}, folder_of(BETA_MACHINE)),
    ("stable and beta, ReleaseChannelPreference policy 1", [STABLE_MACHINE, BETA_MACHINE],
     [policy("HKLM", "ReleaseChannelPreference", "1")], {}, folder_of(BETA_MACHINE)),
    ("stable and beta, ReleaseChannels policy 1 but WEBVIEW2_RELEASE_CHANNELS=0", [STABLE_MACHINE, BETA_MACHINE],
     [policy("HKLM", "ReleaseChannels", "1")], {"WEBVIEW2_RELEASE_CHANNELS": "0"}, folder_of(STABLE_MACHINE)),
    ("folder override in the environment", [STABLE_MACHINE], [], {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": NAMED},
     NAMED),
    ("folder override by the machine's policy for this program", [STABLE_MACHINE],
     [policy("HKLM", "BrowserExecutableFolder", OTHER_NAMED)], {}, OTHER_NAMED),
    ("folder override by the user's policy, default value", [STABLE_MACHINE],
     [policy("HKCU", "BrowserExecutableFolder", OTHER_NAMED, value="")], {}, OTHER_NAMED),
    ("folder override by the machine's policy for every program (\"*\")", [STABLE_MACHINE],
     [policy("HKLM", "BrowserExecutableFolder", ANY_NAMED, value="*")], {}, ANY_NAMED),
    ("folder policy: the default value before the value named after the program", [STABLE_MACHINE],
     [policy("HKLM", "BrowserExecutableFolder", OTHER_NAMED, value=""),
      policy("HKLM", "BrowserExecutableFolder", NAMED)], {}, OTHER_NAMED),
    ("folder policy: the value named after the program before \"*\"", [STABLE_MACHINE],
     [policy("HKCU", "BrowserExecutableFolder", ANY_NAMED, value="*"),
      policy("HKCU", "BrowserExecutableFolder", NAMED)], {}, NAMED),
    ("folder policy: the machine's \"*\" before the user's value for the program", [STABLE_MACHINE],
     [policy("HKLM", "BrowserExecutableFolder", ANY_NAMED, value="*"),
      policy("HKCU", "BrowserExecutableFolder", NAMED)], {}, ANY_NAMED),
    ("folder policy: an empty machine's value hides the user's", [STABLE_MACHINE],
     [policy("HKLM", "BrowserExecutableFolder", "", value=""),
      policy("HKCU", "BrowserExecutableFolder", NAMED, value="")], {}, folder_of(STABLE_MACHINE)),
    ("folder override by a policy for another program", [STABLE_MACHINE],
     [policy("HKLM", "BrowserExecutableFolder", OTHER_NAMED, value="other.exe")], {}, folder_of(STABLE_MACHINE)),
    ("folder override in the environment and by policy: the environment wins", [STABLE_MACHINE],
     [policy("HKLM", "BrowserExecutableFolder", OTHER_NAMED)], {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": NAMED},
     NAMED),
    ("folder override naming a missing folder", [STABLE_MACHINE], [],
     {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": f"{FAKE_ROOT}\\nowhere"}, None),
    ("user data folder override", [STABLE_MACHINE], [], {"WEBVIEW2_USER_DATA_FOLDER": DATA_OVERRIDE},
     folder_of(STABLE_MACHINE), DATA_OVERRIDE),
    ("user data folder by the user's policy", [STABLE_MACHINE],
     [policy("HKCU", "UserDataFolder", DATA_OVERRIDE + "-policy", value="")], {}, folder_of(STABLE_MACHINE),
     DATA_OVERRIDE + "-policy"),
    ("user data folder by the machine's policy for every program (\"*\"): ignored", [STABLE_MACHINE],
     [policy("HKLM", "UserDataFolder", DATA_OVERRIDE + "-policy", value="*")], {}, folder_of(STABLE_MACHINE),
     DEFAULT_DATA),
    ("user data folder by policy and in the environment: the environment wins", [STABLE_MACHINE],
     [policy("HKLM", "UserDataFolder", DATA_OVERRIDE + "-policy")], {"WEBVIEW2_USER_DATA_FOLDER": DATA_OVERRIDE},
     folder_of(STABLE_MACHINE), DATA_OVERRIDE),
    ("user data folder override with a named folder", [], [],
     {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": NAMED, "WEBVIEW2_USER_DATA_FOLDER": DATA_OVERRIDE}, NAMED),
]


# Environment creation failing on an installed runtime: (what, the double's scenario line, the outcome
# expected, requests expected). The loader asks the runtime twice before it reports a failure, whether the
# request itself or its handler failed; the shell must do the same.
FAULT_CASES = [
    ("the runtime's handler given access denied once",
     {"fails": {"hresult": E_ACCESSDENIED - (1 << 32), "times": 1, "in": "handler"}}, 0, 2),
    ("the runtime's handler given access denied every time",
     {"fails": {"hresult": E_ACCESSDENIED - (1 << 32), "times": -1, "in": "handler"}}, E_ACCESSDENIED, 2),
    ("the runtime refusing the request once", {"fails": {"hresult": E_ACCESSDENIED - (1 << 32), "times": 1,
                                                         "in": "call"}}, 0, 2),
    ("the runtime refusing the request every time", {"fails": {"hresult": E_ACCESSDENIED - (1 << 32), "times": -1,
                                                               "in": "call"}}, E_ACCESSDENIED, 2),
]


def linux_path(windows_path):
    assert windows_path[1:3] == ":\\"
    return PREFIX / "dosdevices" / windows_path[:2].lower() / windows_path[3:].replace("\\", "/")


def reg_text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def machine_registry(runtimes, policies):
    """A .reg file that removes every earlier case's keys and writes this case's."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    lines += [f"[-{key}]" for key in CLEAN_KEYS]
    for item in runtimes:
        lines += ["", f"[{CLIENT_STATE[item['root']]}\\{CHANNELS[item['channel']]}]",
                  f'"EBWebView"={reg_text(folder_of(item) + item["registered_with"])}']
    for item in policies:
        name = "@" if item["value"] == "" else reg_text(item["value"])
        data = f"dword:{item['data']:08x}" if isinstance(item["data"], int) else reg_text(item["data"])
        lines += ["", f"[{POLICIES[item['root']]}\\{item['name']}]", f"{name}={data}"]
    return "\r\n".join(lines) + "\r\n"


def install_double(folder):
    target = linux_path(folder) / "EBWebView" / "x64"
    target.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(BUILD.test_bin / "EmbeddedBrowserWebView.dll", target / "EmbeddedBrowserWebView.dll")


def import_registry(reg_file, env):
    """Imports `reg_file` with Wine's regedit, which has been seen to end with status 1 once in a long run: it
    is asked once more, and the check stops with what it said should that fail too."""
    for _ in range(2):
        result = subprocess.run([WINE, "regedit", "/S", windows_path(reg_file)], env=env, timeout=120,
                                stdin=subprocess.DEVNULL, capture_output=True)
        if result.returncode == 0:
            return
        time.sleep(1)
    raise CheckFailed(f"regedit could not import {reg_file} (status {result.returncode}): "
                      f"{(result.stdout + result.stderr).decode(errors='replace')[-400:]}")


def lay_out_runtimes():
    """Every version folder any case names, with the double, except where a case wants the library missing."""
    shutil.rmtree(linux_path(FAKE_ROOT), ignore_errors=True)
    missing = {folder_of(item) for case in CASES for item in case[1] if not item["library"]}
    folders = {folder_of(item) for case in CASES for item in case[1]} - missing
    for folder in sorted(folders | {NAMED, OTHER_NAMED, ANY_NAMED}):
        install_double(folder)
    for folder in missing:
        linux_path(folder).mkdir(parents=True, exist_ok=True)


def run_fault_case(scratch, base_env, case):
    name, fault, outcome, requests = case
    reg_file = scratch / "machine.reg"
    reg_file.write_text(machine_registry([STABLE_MACHINE], []), encoding="utf-16")
    import_registry(reg_file, base_env)
    scenario = scratch / "scenario.jsonl"
    scenario.write_text(json.dumps(dict({"environment": "posted"}, **fault)) + "\n")
    env = dict(base_env, QUILLMARK_WEBVIEW2_DOUBLE_SCRIPT=windows_path(scenario))
    loader_answer, loader_calls = run_probe(scratch, env, ["loader", windows_path(sdk_loader()), IDENTIFIER])
    host_answer, host_calls = run_probe(scratch, env, ["host", IDENTIFIER])
    oracle, host = reached(loader_calls), reached(host_calls)
    detail = f"loader: {oracle} {loader_answer}\n    host:   {host} {host_answer}"
    precondition(hresult(loader_answer) == outcome and len(oracle) == requests,
                 f"{name}: the SDK's loader asks {requests} times and reports 0x{outcome:08X}", detail)
    check(host == oracle and answered(host_answer) == answered(loader_answer),
          f"{name}: the setup program asks as often, in the same way, and reports the same", detail)


def run_probe(scratch, env, way_arguments):
    log = scratch / "double.jsonl"
    log.unlink(missing_ok=True)
    run_env = dict(env, QUILLMARK_WEBVIEW2_DOUBLE_LOG=windows_path(log))
    result = subprocess.run([WINE, str(BUILD.test_bin / PROGRAM), *way_arguments], env=run_env, capture_output=True,
                            timeout=120, stdin=subprocess.DEVNULL)
    lines = [line for line in result.stdout.decode("utf-8", "replace").splitlines() if line.startswith("{")]
    if result.returncode != 0 or not lines:
        raise CheckFailed(f"runtime-discovery-probe {way_arguments[0]} gave no answer (status {result.returncode})",
                          result.stderr.decode("utf-8", "replace")[-2000:])
    calls = [line for line in json_lines(log) if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
    return json.loads(lines[-1]), calls


def reached(calls):
    """Each request in turn: the copy of the double it reached and how it was asked (version folder, runtime
    type, data folder, whether to join a running browser, whether options were given)."""
    suffix = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"
    return [((call["library"][:-len(suffix)] if call["library"].lower().endswith(suffix.lower())
              else call["library"]).lower(), call["runtime_type"], (call["user_data_folder"] or "").lower(),
             call["check_running_instance"], call["environment_options"]) for call in calls]


def answered(answer):
    """What a request came to: its outcome and whether an environment came with it."""
    return hresult(answer), answer["environment"]


def run_case(scratch, base_env, case):
    name, runtimes, policies, variables, expected, *data_folder = case
    reg_file = scratch / "machine.reg"
    reg_file.write_text(machine_registry(runtimes, policies), encoding="utf-16")
    import_registry(reg_file, base_env)
    env = dict(base_env, **variables)
    loader_answer, loader_calls = run_probe(scratch, env, ["loader", windows_path(sdk_loader()), IDENTIFIER])
    host_answer, host_calls = run_probe(scratch, env, ["host", IDENTIFIER])
    oracle, host = reached(loader_calls), reached(host_calls)
    detail = f"loader: {oracle} {loader_answer}\n    host:   {host} {host_answer}"
    precondition([call[0] for call in oracle] == ([expected.lower()] if expected else []),
                 f"{name}: the SDK's loader asks {expected or 'no runtime'}" + (" once" if expected else ""), detail)
    if data_folder:
        precondition(oracle[0][2].endswith(data_folder[0].lower()),
                     f"{name}: the SDK's loader asks with the data folder ending in {data_folder[0]}", detail)
    check(host == oracle, f"{name}: the setup program makes the same requests: runtime, type, data folder, "
          "running instance and options", detail)
    check(answered(host_answer) == answered(loader_answer) == ((0, True) if expected else (NOT_FOUND, False)),
          f"{name}: both come to the same outcome: " + ("an environment" if expected else "not found"), detail)


def sdk_loader():
    """The SDK's WebView2Loader.dll in the restored package, as the build wrote down where it is."""
    return pathlib.Path((BUILD.test_bin / "webview2-loader-path.txt").read_text().strip())


def hresult(answer):
    return None if answer["outcome"] is None else answer["outcome"] & 0xFFFFFFFF


def main():
    (test_bin,), chosen = script_arguments("runtime_discovery_checks.py WINE_TESTS_DIR [CASE ...]", 1,
                                           [case[0] for case in CASES + FAULT_CASES])
    BUILD.use(None, test_bin)
    base_env = {key: value for key, value in os.environ.items() if not key.startswith("WEBVIEW2_")}
    print("== the setup program's runtime discovery against the SDK's WebView2Loader.dll", flush=True)
    try:
        if not sdk_loader().is_file():
            raise CheckFailed(f"the SDK's loader is not at {sdk_loader()}")
        lay_out_runtimes()
        with tempfile.TemporaryDirectory() as scratch:
            for case in CASES:
                if case[0] in chosen:
                    part(case[0], run_case, pathlib.Path(scratch), base_env, case)
            for case in FAULT_CASES:
                if case[0] in chosen:
                    part(case[0], run_fault_case, pathlib.Path(scratch), base_env, case)
    finally:
        reg_file = PREFIX / "drive_c" / "quillmark-clean-runtimes.reg"
        reg_file.write_text(machine_registry([], []), encoding="utf-16")
        subprocess.run([WINE, "regedit", "/S", windows_path(reg_file)], env=base_env, timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        reg_file.unlink(missing_ok=True)
        shutil.rmtree(linux_path(FAKE_ROOT), ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_checks("runtime discovery checks", main))
