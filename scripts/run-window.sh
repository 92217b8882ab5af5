#!/usr/bin/env bash
# Opens the real setup window on the Linux stand-in machine.
# With a display, the window simply runs. Without one ($DISPLAY empty) this starts Xvfb, opens the window, waits
# for the page to paint, saves a screenshot of the window to build/screenshot.png, prints that path, closes the
# window as a user would (WM_DELETE_WINDOW) and exits 0 once the program has ended with status 0.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMARK_BUILD_DIR:-$repo/build}
program=$build/bin/quillmark-setup
xwindow="python3 $repo/tests/window/xwindow.py"

if [[ ! -x $program ]]; then
    echo "run-window.sh: $program is missing; build first (cmake --preset default && cmake --build build)" >&2
    exit 1
fi

if [[ -z ${QUILLMARK_CAPTURE_INSIDE_XVFB:-} ]]; then
    if [[ -n ${DISPLAY:-} ]]; then
        exec "$program"
    fi
    QUILLMARK_CAPTURE_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$0" "$@"
fi

screenshot=$build/screenshot.png
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=$($xwindow find "Quillmark Setup")
# The content pane turns near-white once the page has painted over the window's #EEF2FA background.
for _ in $(seq 600); do
    read -r red green blue < <($xwindow pixel "$window" 770 60)
    if ((red > 248 && green > 248 && blue > 248)); then
        break
    fi
    sleep 0.1
done
sleep 1.5 # let the entrance animations settle
import -silent -window "$window" "$screenshot"
echo "$screenshot"

$xwindow close "$window"
status=0
wait "$pid" || status=$?
trap - EXIT
if ((status != 0)); then
    echo "run-window.sh: quillmark-setup ended with status $status" >&2
    exit 1
fi
