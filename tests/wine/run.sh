#!/usr/bin/env bash
# End-to-end tests of the Windows build under Wine, in a 64-bit prefix (whose 32-bit side runs the stand-in inner
# installer when the build makes its 32-bit form).
#   1. cross-builds with the `windows` preset (mingw-w64);
#   2. makes a fresh Wine prefix in build/wine-prefix and puts our tasklist.exe in its system folder;
#   3. drives build/windows/bin/quillmark-bridge.exe with JSON lines (tests/wine/checks.py), also on long
#      temporary folders, file systems that name no entry and beside a scanner (staging_checks.py);
#   4. checks Quillmark Setup.exe's file and its missing-runtime dialog (tests/wine/setup_exe_checks.py);
#   5. finds the WebView2 runtime on fake machines the way the SDK's loader does (runtime_discovery_checks.py);
#   6. opens the setup window on the runtime double (window_checks.py), also when the runtime's environment
#      fails or answers late (environment_checks.py), and makes its web view again as the runtime documents
#      (renewal_checks.py);
#   7. runs Quillmark Setup.exe beside planted DLLs and checks it loads none (tests/wine/planted_dll_checks.py).
# Exits non-zero with a message on the first failure. Leaves no Wine process behind.
# `run.sh SCRIPT [ARGUMENT...]` does 1 and 2, then runs only tests/wine/SCRIPT with its usual folders and the
# arguments given (window_checks.py takes the names of its runs).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
if (($#)) && [[ ! -f "$root/tests/wine/$1" ]]; then
    echo "tests/wine: there is no check script tests/wine/$1" >&2
    exit 1
fi

wine64="${WINE64:-/usr/lib/wine/wine64}"
wineserver="${WINESERVER:-/usr/lib/wine/wineserver}"
for tool in "$wine64" "$wineserver" x86_64-w64-mingw32-g++-posix python3 cmake makensis; do
    command -v "$tool" >/dev/null || { echo "tests/wine: $tool is missing" >&2; exit 1; }
done

# The interpreter itself, found before HOME changes below (a version manager's shim may depend on HOME).
python="$(python3 -c 'import sys; print(sys.executable)')"

say() { printf '== %s\n' "$*"; }
seconds_since() { echo $(( $(date +%s) - $1 )); }

# ---- 1. Cross build -----------------------------------------------------------------------------------------
build_started=$(date +%s)
say "cross build (cmake --preset windows)"
cmake --preset windows >/dev/null
cmake --build build/windows
bin="$root/build/windows/bin"
# The stand-in inner installer is 32-bit where Wine's 32-bit side starts, else 64-bit (the build says why). A
# 32-bit one needs Wine's 32-bit side, and a kernel that runs 32-bit programs.
say "the stand-in inner installer is $(sed -n 's/^QUILLMARK_STANDIN_INSTALLER_FORM_REASON:INTERNAL=//p' build/windows/CMakeCache.txt)"
if grep -q '^QUILLMARK_STANDIN_INSTALLER_FORM:INTERNAL=x86$' build/windows/CMakeCache.txt; then
    wine32="${WINE32:-/usr/lib/wine/wine}"
    [[ -x "$wine32" ]] || { echo "tests/wine: Wine's 32-bit side ($wine32, Debian's wine32:i386) is missing" >&2; exit 1; }
    "$wine32" --version >/dev/null 2>&1 || {
        echo "tests/wine: this machine cannot run 32-bit programs ($wine32 does not start), so the 32-bit inner installer cannot run: cmake --preset windows -DQUILLMARK_STANDIN_INSTALLER_ARCH=auto or amd64 makes the 64-bit one" >&2
        exit 1
    }
fi
for exe in "Quillmark Setup.exe" quillmark-bridge.exe tasklist.exe quillmark.exe quillmark-installer.exe; do
    [[ -f "$bin/$exe" ]] || { echo "tests/wine: the build made no $exe" >&2; exit 1; }
done
say "cross build took $(seconds_since "$build_started") s"

# ---- 2. A fresh prefix --------------------------------------------------------------------------------------
export WINEPREFIX="$root/build/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko prompts; no menu entries or browser launched on the host; and our tasklist.exe, not
# Wine's built-in one (which prints nothing), even though it lies in the system folder.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winebrowser.exe=d;tasklist.exe=n"
# Wine links the user's Desktop and Documents to $HOME: keep them inside the build tree. No display: the
# stand-in product then runs without a visible window.
export HOME="$root/build/wine-home"
unset DISPLAY WAYLAND_DISPLAY
export WINE64="$wine64"
# The inner installer waits only where a check asks it to (QUILLMARK_TEST_INSTALLER_DELAY_MS).
unset QUILLMARK_TEST_INSTALLER_DELAY_MS

cleanup() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

cleanup
rm -rf "$WINEPREFIX" "$HOME"
mkdir -p "$HOME"
prefix_started=$(date +%s)
say "fresh Wine prefix in build/wine-prefix"
boot_log="$root/build/wine-boot.log"
if ! "$wine64" wineboot -i >"$boot_log" 2>&1; then
    echo "tests/wine: wineboot -i failed (its output follows)" >&2
    cat "$boot_log" >&2
    exit 1
fi
"$wineserver" -w || true
# One wineserver for the whole run (ended by the trap), with Wine's own services kept up, so that each
# check does not pay for starting them again.
"$wineserver" -p || { echo "tests/wine: could not start a persistent wineserver" >&2; exit 1; }
"$wine64" cmd /c exit </dev/null >/dev/null 2>&1
system32="$WINEPREFIX/drive_c/windows/system32"
[[ -d "$system32" ]] || { echo "tests/wine: wineboot made no $system32" >&2; exit 1; }
cp "$bin/tasklist.exe" "$system32/tasklist.exe"
# The same choice of tasklist.exe recorded in the prefix, for anyone who drives the prefix by hand later.
"$wine64" reg add 'HKCU\Software\Wine\DllOverrides' /v tasklist.exe /t REG_SZ /d native /f >/dev/null 2>&1
say "prefix ready in $(seconds_since "$prefix_started") s"

# ---- One check script alone -----------------------------------------------------------------------------------
if (($#)); then
    script="$root/tests/wine/$1"
    shift
    case "$(basename "$script")" in
    checks.py) folders=("$bin") ;;
    runtime_discovery_checks.py) folders=("$root/build/windows/wine-tests") ;;
    *) folders=("$bin" "$root/build/windows/wine-tests") ;;
    esac
    "$python" "$script" "${folders[@]}" "$@" || { echo "tests/wine: $(basename "$script") FAILED" >&2; exit 1; }
    exit 0
fi

# ---- 3. Checks ----------------------------------------------------------------------------------------------
checks_started=$(date +%s)
say "checks of quillmark-bridge.exe under wine64"
if ! "$python" "$root/tests/wine/checks.py" "$bin"; then
    echo "tests/wine: FAILED (see the message above)" >&2
    exit 1
fi
"$python" "$root/tests/wine/staging_checks.py" "$bin" "$root/build/windows/wine-tests" || { echo "tests/wine: staging checks FAILED" >&2; exit 1; }
"$python" "$root/tests/wine/setup_exe_checks.py" "$bin" "$root/build/windows/wine-tests" || { echo "tests/wine: FAILED" >&2; exit 1; }
"$python" "$root/tests/wine/runtime_discovery_checks.py" "$root/build/windows/wine-tests" || { echo "tests/wine: runtime discovery FAILED" >&2; exit 1; }
say "checks took $(seconds_since "$checks_started") s; Wine tests passed"

# ---- 4. The setup window on the WebView2 runtime double -------------------------------------------------------
window_started=$(date +%s)
say "window checks of Quillmark Setup.exe on the WebView2 double (Xvfb)"
if ! "$python" "$root/tests/wine/window_checks.py" "$bin" "$root/build/windows/wine-tests"; then
    echo "tests/wine: window checks FAILED (see the message above)" >&2
    exit 1
fi
if ! "$python" "$root/tests/wine/environment_checks.py" "$bin" "$root/build/windows/wine-tests"; then
    echo "tests/wine: environment checks FAILED (see the message above)" >&2
    exit 1
fi
if ! "$python" "$root/tests/wine/renewal_checks.py" "$bin" "$root/build/windows/wine-tests"; then
    echo "tests/wine: renewal checks FAILED (see the message above)" >&2
    exit 1
fi
say "window checks took $(seconds_since "$window_started") s"

# ---- 5. The setup program beside DLLs planted in its folder ---------------------------------------------------
planted_started=$(date +%s)
say "Quillmark Setup.exe beside planted DLLs (loader trace)"
if ! "$python" "$root/tests/wine/planted_dll_checks.py" "$bin" "$root/build/windows/wine-tests"; then
    echo "tests/wine: planted-DLL checks FAILED (see the message above)" >&2
    exit 1
fi
say "planted-DLL checks took $(seconds_since "$planted_started") s"
