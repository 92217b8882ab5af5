#!/usr/bin/env python3
"""Checks of Quillmark Setup.exe under Wine (64-bit), run by tests/wine/run.sh.

1. The file itself: PE32+ for x64, graphical subsystem, imports from system DLLs only (objdump -p); icon group
   32512 in US English with the seven images of installer/icons/icon.ico, the version block and the manifest
   (wrestool).
2. The missing-runtime dialog: with no WebView2 runtime in the prefix, the program started under Xvfb shows the
   task dialog; dialog-probe.exe reads its title and text back, a screenshot goes to
   build/screenshots/missing-runtime.png, a click on the link reaches the prefix's browser launcher (our
   stand-in for winebrowser.exe) with the address while the dialog stays open, and after a click on OK the
   process ends abnormally (status 3) without ever showing the setup window.

Usage: setup_exe_checks.py BIN_DIR WINE_TESTS_DIR
(WINEPREFIX, WINE64, WINESERVER and the other Wine variables come from the environment.)
"""

import json
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

from check_harness import (BUILD, PREFIX, ROOT, VERSION, WINE, check, json_lines, part, precondition, run_checks,
                           script_arguments, wait_for, windows_path, wine_on_display, with_browser_standin)

ICON_FILE = ROOT / "installer" / "icons" / "icon.ico"
SCREENSHOT = ROOT / "build" / "screenshots" / "missing-runtime.png"

DOWNLOAD_ADDRESS = "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
DIALOG_TEXT = ("Could not find the WebView2 Runtime.\n\n"
               "Make sure it is installed or download it from " + DOWNLOAD_ADDRESS + "\n\n"
               "You may have it installed on another user account, but it is not available for this one.\n")
VERSION_STRINGS = {
    "CompanyName": "quillmark",
    "FileDescription": "Quillmark Setup",
    "FileVersion": VERSION,
    "ProductName": "Quillmark Setup",
    "ProductVersion": VERSION,
}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

def output_of(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout


# ---- 1. The file ------------------------------------------------------------------------------------------

def pe_headers():
    text = output_of("x86_64-w64-mingw32-objdump", "-p", str(BUILD.setup_exe)).decode()
    magic = re.search(r"^Magic\s+([0-9a-f]+)", text, re.M)
    subsystem = re.search(r"^Subsystem\s+([0-9a-f]+)", text, re.M)
    imports = re.findall(r"^\s*DLL Name: (\S+)", text, re.M)
    file_format = re.search(r"file format (\S+)", text)
    return (file_format and file_format.group(1), magic and int(magic.group(1), 16),
            subsystem and int(subsystem.group(1), 16), imports)


def resource(type_id, name, language=LANG_EN_US):
    return output_of("wrestool", "-x", "--raw", f"--type={type_id}", f"--name={name}",
                     f"--language={language}", str(BUILD.setup_exe))


def resource_list():
    """(type, name, language) of every resource in the file."""
    listing = output_of("wrestool", "-l", str(BUILD.setup_exe)).decode()
    return [(int(t), n, int(lang)) for t, n, lang in
            re.findall(r"--type=(\d+) --name=(\S+) --language=(\d+)", listing)]


def icon_file_images():
    """The images of the .ico file: (width, height, bit count, bytes), in file order."""
    data = ICON_FILE.read_bytes()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1
    images = []
    for index in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        images.append((width or 256, height or 256, bits, data[offset:offset + size]))
    return images


def icon_group_images():
    """The images of icon group 32512: (width, height, bit count, bytes), in group order."""
    group = resource(RT_GROUP_ICON, 32512)
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1
    images = []
    for index in range(count):
        width, height, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        data = resource(RT_ICON, icon_id)
        images.append((width or 256, height or 256, bits, data[:size]))
    return images


def version_tree(data, offset=0):
    """One node of a VS_VERSIONINFO tree: (key, value, children), and the offset after it."""
    def aligned(position):
        return (position + 3) & ~3

    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    position = aligned(key_end + 2)
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[position:position + value_size]
    if value_type == 1:
        value = value.decode("utf-16-le").rstrip("\0")
    position = aligned(position + value_size)
    children = []
    while position < offset + length:
        child, position = version_tree(data, position)
        children.append(child)
        position = aligned(position)
    return (key, value, children), offset + length


def check_the_file():
    print("== Quillmark Setup.exe: headers, imports and resources", flush=True)
    file_format, magic, subsystem, imports = pe_headers()
    check(file_format == "pei-x86-64" and magic == 0x20B, "the program is a PE32+ image for x64",
          f"{file_format}, magic {magic:#x}" if magic else str(file_format))
    check(subsystem == 2, "its subsystem is the graphical one (2)", str(subsystem))
    system32 = PREFIX / "drive_c" / "windows" / "system32"
    system_dlls = {path.name.lower() for path in system32.iterdir()}
    foreign = [name for name in imports if name.lower() not in system_dlls]
    check(imports and not foreign, "it imports from system DLLs only (each one found in the prefix's system32)",
          f"imports {imports}, not system DLLs: {foreign}")

    resources = resource_list()
    kinds = sorted({kind for kind, _, _ in resources})
    check(kinds == [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST],
          "its resources are icons, one icon group, the version block and the manifest", str(resources))
    groups = [(name, lang) for kind, name, lang in resources if kind == RT_GROUP_ICON]
    check(groups == [("32512", LANG_EN_US)], "the icon group is 32512 in US English (1033)", str(groups))

    images = icon_group_images()
    sizes = [(width, height, bits) for width, height, bits, _ in images]
    check(sizes == [(s, s, 32) for s in (16, 24, 32, 48, 64, 128, 256)],
          "icon group 32512 holds 16, 24, 32, 48, 64, 128 and 256 pixels, all 32-bit", str(sizes))
    bitmaps = images[:-1]
    headers = [struct.unpack_from("<IiiHH", data) for _, _, _, data in bitmaps]
    check(all(header == (40, size, 2 * size, 1, 32) for header, (size, _, _, _) in zip(headers, bitmaps)),
          "16 to 128 are 32-bit bitmaps of their own size", str(headers))
    alphas = [{data[40 + 4 * i + 3] for i in range(size * size)} for size, _, _, data in bitmaps]
    check(all(0 in alpha and 255 in alpha for alpha in alphas),
          "16 to 128 carry an alpha channel (transparent and opaque pixels)")
    check(images[-1][3].startswith(PNG_SIGNATURE), "256 is stored as PNG")
    check(images == icon_file_images(), "the seven images are those of installer/icons/icon.ico, byte for byte")

    check([(name, lang) for kind, name, lang in resources if kind == RT_VERSION] == [("1", LANG_EN_US)],
          "there is one version block")
    (key, fixed, children), _ = version_tree(resource(RT_VERSION, 1))
    fields = struct.unpack_from("<13I", fixed)
    check(key == "VS_VERSION_INFO" and fields[0] == 0xFEEF04BD, "the version block has its fixed part",
          f"{key}, {fields[0]:#x}")
    major, minor, patch = map(int, VERSION.split("."))
    numbers = ((major << 16) | minor, patch << 16)
    check(fields[2:6] == numbers * 2, f"file and product version are {VERSION}.0",
          str([hex(field) for field in fields[2:6]]))
    check((fields[7], fields[8], fields[9]) == (0, 0x40004, 1),
          "no flags, operating system VOS_NT_WINDOWS32, file type VFT_APP", str(fields[7:10]))
    blocks = {child[0]: child for child in children}
    check(sorted(blocks) == ["StringFileInfo", "VarFileInfo"], "the version block has a string table and "
          "a translation", str(sorted(blocks)))
    tables = blocks["StringFileInfo"][2]
    check([table[0] for table in tables] == ["000004B0"], "one string table, language neutral and Unicode "
          "(000004B0)", str([table[0] for table in tables]))
    strings = {name: value for name, value, _ in tables[0][2]}
    check(strings == VERSION_STRINGS, "the string table holds exactly the five strings", str(strings))
    translations = [(name, value) for name, value, _ in blocks["VarFileInfo"][2]]
    check(translations == [("Translation", struct.pack("<HH", 0, 0x04B0))], "the translation is 0x0000, 0x04B0",
          str(translations))

    manifests = [(name, lang) for kind, name, lang in resources if kind == RT_MANIFEST]
    check(manifests == [("1", LANG_EN_US)], "there is one manifest, the one Windows reads at start (1)",
          str(manifests))
    manifest = ElementTree.fromstring(resource(RT_MANIFEST, 1))
    namespace = "{urn:schemas-microsoft-com:asm.v1}"
    elements = [element.tag.replace(namespace, "") for element in manifest.iter()]
    check(elements == ["assembly", "dependency", "dependentAssembly", "assemblyIdentity"],
          "the manifest holds only one dependency: no execution level, nothing else", str(elements))
    identity = manifest.find(f"{namespace}dependency/{namespace}dependentAssembly/{namespace}assemblyIdentity")
    check(identity.attrib == {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                              "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df",
                              "language": "*"},
          "the dependency is the common controls 6, any processor and language, Microsoft's key",
          str(identity.attrib))


# ---- 2. The missing-runtime dialog --------------------------------------------------------------------------

def without_markup(text):
    return re.sub(r"</?a\b[^>]*>", "", text)


def link_point(display, rect):
    """The middle of the link-coloured (blue) pixels inside `rect`, in screen coordinates."""
    rows = display.pixels(rect)
    blue = [(x, y) for y, row in enumerate(rows) for x, (red, green, b) in enumerate(row)
            if b >= 150 and red <= 80 and green <= 160]
    if not blue:
        return None
    x, y = blue[len(blue) // 2]
    return rect[0] + x, rect[1] + y


def check_the_dialog():
    with tempfile.TemporaryDirectory() as scratch, wine_on_display("1280x800") as (display, env):
        scratch = pathlib.Path(scratch)
        empty_folder = scratch / "no-runtime"
        empty_folder.mkdir()
        env.pop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", None)
        cases = [
            ("no WebView2 runtime in the prefix", {}, True),
            ("the runtime folder override naming an empty folder",
             {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(empty_folder)}, False),
        ]
        for index, (case, variables, full) in enumerate(cases):
            print(f"== Quillmark Setup.exe with {case}: the task dialog", flush=True)
            run_dialog_case(display, scratch / str(index), dict(env, **variables), full)


def run_dialog_case(display, folder, env, full):
    """Starts the program through dialog-probe.exe and checks its dialog; `full` adds the screenshot and the
    link."""
    folder.mkdir()
    report = folder / "report.jsonl"
    opened = folder / "opened.txt"
    env = with_browser_standin(env, BUILD.test_bin, opened)
    with open(folder / "probe.out", "wb") as out:
        probe = subprocess.Popen([WINE, str(BUILD.test_bin / "dialog-probe.exe"), str(report), str(BUILD.setup_exe)],
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env)
        try:
            dialog = wait_for(lambda: next((line["dialog"] for line in json_lines(report) if "dialog" in line),
                                           None), 90, "the program showed no window titled \"Error\"")
            check_dialog_content(dialog)
            if full:
                time.sleep(0.5)  # let it paint
                display.screenshot(dialog["rect"], SCREENSHOT)
                precondition(SCREENSHOT.stat().st_size > 0,
                             f"screenshot of the dialog in {SCREENSHOT.relative_to(ROOT)}")
                check_the_link(display, dialog, opened, report)
            ok = next(control for control in dialog["controls"]
                      if control["class"].lower() == "button" and control["text"].replace("&", "") == "OK")
            left, top, right, bottom = ok["rect"]
            display.click((left + right) // 2, (top + bottom) // 2)
            ended = wait_for(lambda: next((line for line in json_lines(report) if "exit" in line), None), 30,
                             "the program did not end after OK")
            check(ended["exit"] == 3, "after OK the program ends abnormally (status 3)", str(ended))
            check("Quillmark Setup" not in ended["windows"], "no setup window ever appeared",
                  str(ended["windows"]))
        finally:
            probe.wait(timeout=90)
    probe_output = (folder / "probe.out").read_text(errors="replace").strip()
    if probe_output:
        print("  dialog-probe.exe said: " + probe_output, flush=True)


def check_dialog_content(dialog):
    check(dialog["title"] == "Error", "the dialog's title is \"Error\"", dialog["title"])
    texts = [control["text"] for control in dialog["controls"]]
    content = [text for text in texts if without_markup(text).strip() == DIALOG_TEXT.strip()]
    check(content, "the dialog says the runtime is missing, in three paragraphs with the download address",
          json.dumps(texts))
    check(any(without_markup(text) == DIALOG_TEXT for text in content), "the text ends with a line feed",
          json.dumps(content))
    links = re.findall(r'<a href="([^"]*)">([^<]*)</a>', content[0])
    check(links == [(DOWNLOAD_ADDRESS, DOWNLOAD_ADDRESS)], "one link, to the download page, shown as its address",
          str(links))
    buttons = [control["text"].replace("&", "") for control in dialog["controls"]
               if control["class"].lower() == "button"]
    check(buttons == ["OK"], "OK is the dialog's only button", str(buttons))


def check_the_link(display, dialog, opened, report):
    link_control = next(control for control in dialog["controls"] if "<a " in control["text"])
    point = link_point(display, link_control["rect"])
    check(point is not None, "the link is drawn in the link colour")
    display.click(*point)
    addresses = wait_for(lambda: opened.exists() and opened.read_text(), 30,
                         "the link's address did not reach the browser launcher")
    check(DOWNLOAD_ADDRESS in addresses, "a click on the link hands its address to the default browser",
          addresses)
    time.sleep(0.5)
    check(not any("exit" in line for line in json_lines(report)), "the dialog stays open after the link")


def main():
    BUILD.use(*script_arguments("setup_exe_checks.py BIN_DIR WINE_TESTS_DIR", 2)[0])
    precondition(BUILD.setup_exe.is_file(), f"the build made {BUILD.setup_exe.name}")
    part("the file", check_the_file)
    part("the missing-runtime dialog", check_the_dialog)


if __name__ == "__main__":
    sys.exit(run_checks("checks of Quillmark Setup.exe", main))
