#!/usr/bin/env bash
# End-to-end tests of the Windows build under Wine, in a 64-bit prefix (whose 32-bit side runs the stand-in inner
# installer when the build makes its 32-bit form).
#   1. cross-builds with the `windows` preset (mingw-w64);
#   2. makes a fresh Wine prefix in build/wine-prefix and puts our tasklist.exe in its system folder;
#   3. runs each check script of the table below in a copy of that prefix of its own (its own wineserver, home
#      and Xvfb display), several side by side, and prints each one's output and time as it ends:
#      quillmark-bridge.exe driven with JSON lines (checks.py), also on long temporary folders, file systems
#      that name no entry and beside a scanner (staging_checks.py); Quillmark Setup.exe's file and its
#      missing-runtime dialog (setup_exe_checks.py); the WebView2 runtime found on fake machines the way the
#      SDK's loader does (runtime_discovery_checks.py); the setup window on the runtime double
#      (window_checks.py), also when the runtime's environment fails or answers late (environment_checks.py),
#      its web view made again as the runtime documents (renewal_checks.py), and its size and place for the
#      text size and DPI (scaling_checks.py); Quillmark Setup.exe beside planted DLLs, loading none
#      (planted_dll_checks.py).
# Runs every stage, then exits non-zero naming those that failed. Leaves no Wine process behind; the prefix in
# build/wine-prefix stays as wineboot made it (tests/release/run.sh uses it next). QUILLMARK_WINE_JOBS sets how
# many stages run at once: by default four for each processor there is to run on, since a stage mostly waits
# (on Wine's server and on the setup's timers): on two processors all 14 at once take 150 s, two at a time 441 s.
# `run.sh SCRIPT [ARGUMENT...]` does 1 and 2, then runs only tests/wine/SCRIPT in build/wine-prefix with its
# usual folders and the arguments given (window_checks.py and renewal_checks.py take the names of their runs,
# runtime_discovery_checks.py those of its cases; K/N takes every N-th from the K-th).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
# The stages, longest first: a check script, the folders it is given (bin: the build's programs; tests: the
# checks' own, build/windows/wine-tests) and, after a "|", its arguments (K/N: every N-th of its runs or cases
# from the K-th, so that N stages share them all). A new script is one more line.
stages=(
    "window_checks.py bin tests | 3/4"
    "window_checks.py bin tests | 4/4"
    "renewal_checks.py bin tests | 1/2"
    "renewal_checks.py bin tests | 2/2"
    "runtime_discovery_checks.py tests | 1/3"
    "runtime_discovery_checks.py tests | 2/3"
    "runtime_discovery_checks.py tests | 3/3"
    "window_checks.py bin tests | 2/4"
    "window_checks.py bin tests | 1/4"
    "environment_checks.py bin tests"
    "scaling_checks.py bin tests"
    "checks.py bin tests"
    "planted_dll_checks.py bin tests"
    "staging_checks.py bin tests"
    "setup_exe_checks.py bin tests"
)
scripts=" "
for stage in "${stages[@]}"; do
    [[ $scripts == *" ${stage%% *} "* ]] || scripts+="${stage%% *} "
done
if (($#)) && [[ $scripts != *" $(basename "$1") "* ]]; then
    echo "tests/wine: $1 is not one of the check scripts:$scripts" >&2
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

# ---- 3. The check scripts ------------------------------------------------------------------------------------
# run_script SCRIPT FOLDER-WORDS [ARGUMENT...]: tests/wine/SCRIPT with its folders and the arguments given.
run_script() {
    local script=$1 word folders=()
    for word in $2; do
        case $word in
        bin) folders+=("$bin") ;;
        tests) folders+=("$root/build/windows/wine-tests") ;;
        esac
    done
    shift 2
    "$python" "$root/tests/wine/$script" "${folders[@]}" "$@"
}

if (($#)); then
    name=$(basename "$1")
    for stage in "${stages[@]}"; do
        [[ ${stage%% *} == "$name" ]] || continue
        words=${stage#* }
        run_script "$name" "${words%%|*}" "${@:2}" || { echo "tests/wine: $name FAILED" >&2; exit 1; }
        exit 0
    done
fi

# The stages' copies of the prefix start from build/wine-prefix as it is now: its server ended, and so its
# registry written out, before anything is copied.
cleanup
"$wineserver" -w || true
stages_dir="$root/build/wine-stages"
rm -rf "$stages_dir"
mkdir -p "$stages_dir"
template_home=$HOME

# copy_prefix TARGET HOME: a copy of build/wine-prefix whose user folders lead to HOME. The system folders'
# files (1.2 GB) are hard links to the originals: nothing writes them in place, and a check that puts a program
# there renames a new file over the old one. The rest (registry, users, 30 MB) is copied.
copy_prefix() {
    local target=$1 home=$2 windows=drive_c/windows folder link
    mkdir -p "$target" "$home"
    tar -C "$WINEPREFIX" --exclude="./$windows/system32" --exclude="./$windows/syswow64" \
        --exclude="./$windows/winsxs" -cf - . | tar -C "$target" -xf -
    for folder in system32 syswow64 winsxs; do
        cp -a --link "$WINEPREFIX/$windows/$folder" "$target/$windows/"
    done
    find "$target/drive_c/users" -maxdepth 2 -type l -lname "$template_home*" -print0 |
        while IFS= read -r -d '' link; do ln -sfn "$home" "$link"; done
}

# run_stage DIR STAGE: the stage in DIR/prefix, with a wineserver of its own kept up for it, its output in
# DIR/output.log.
run_stage() {
    local dir=$1 stage=$2 words
    words=${stage#* }
    copy_prefix "$dir/prefix" "$dir/home"
    (
        export WINEPREFIX="$dir/prefix" HOME="$dir/home"
        "$wineserver" -p
        "$wine64" cmd /c exit </dev/null >/dev/null
        status=0
        if [[ $words == *"|"* ]]; then
            # shellcheck disable=SC2086 # the arguments are words
            run_script "${stage%% *}" "${words%%|*}" ${words#*|} || status=$?
        else
            run_script "${stage%% *}" "$words" || status=$?
        fi
        "$wineserver" -k >/dev/null 2>&1 || true
        exit "$status"
    ) >"$dir/output.log" 2>&1
}

stop_stages() {
    local prefix
    for prefix in "$stages_dir"/*/prefix; do
        [[ -d $prefix ]] && WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1 || true
    done
}
trap 'stop_stages; cleanup' EXIT

jobs=${QUILLMARK_WINE_JOBS:-$((4 * $(nproc)))}
say "${#stages[@]} stages, at most $jobs at once"
declare -A stage_of=() started_at=()
failed=()
stages_started=$(date +%s)
# finish_one: waits for a stage to end, prints its output and time, and records a failure.
finish_one() {
    local pid status=0 index
    wait -n -p pid || status=$?
    index=${stage_of[$pid]}
    unset "stage_of[$pid]"
    say "stage $index: ${stages[$index]}"
    cat "$stages_dir/$index/output.log"
    if ((status == 0)); then
        say "stage $index passed in $(seconds_since "${started_at[$index]}") s"
        rm -rf "$stages_dir/$index/prefix" "$stages_dir/$index/home"
    else
        say "stage $index FAILED in $(seconds_since "${started_at[$index]}") s (its prefix is kept in build/wine-stages/$index)"
        failed+=("${stages[$index]}")
    fi
}
for index in "${!stages[@]}"; do
    ((${#stage_of[@]} < jobs)) || finish_one
    started_at[$index]=$(date +%s)
    mkdir -p "$stages_dir/$index"
    run_stage "$stages_dir/$index" "${stages[$index]}" &
    stage_of[$!]=$index
done
while ((${#stage_of[@]})); do
    finish_one
done
say "the check stages took $(seconds_since "$stages_started") s"
if ((${#failed[@]})); then
    printf 'tests/wine: FAILED: %s\n' "${failed[@]}" >&2
    exit 1
fi
say "Wine tests passed"
