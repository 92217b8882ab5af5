"""What the Wine check scripts share: the check that records or fails, and the product's registry keys and
texts they look for."""

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmark"
PRODUCT_KEY = r"HKLM\Software\Quillmark\Quillmark"
LAUNCH_FAILURE = "Quillmark could not be opened. Find it in the Start menu."

# Every check that held so far, in order; the scripts count them when they end.
passed = []


class CheckFailed(Exception):
    pass


def check(condition, what, detail=""):
    if not condition:
        raise CheckFailed(what + (f"\n    {detail}" if detail else ""))
    passed.append(what)
    print(f"  ok  {what}", flush=True)
