#!/usr/bin/env bash
# The checks of `make test`, once the dependencies are there, in three lanes side by side: the Windows build under
# Wine and then the release checks (which use its prefix); the Linux build's tests and the page tests; the
# sanitizer, ThreadSanitizer and fuzz builds with their tests. Within a lane the steps run one after another. The
# two Linux lanes run at a lower priority: the Wine checks time the setup's answers, and wait on Wine's server.
# Each step's time is printed as it ends, each lane's output when the lane ends (it is kept in build/test-logs),
# and every step at the end with its time. Exits non-zero naming the lanes that failed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
logs="$root/build/test-logs"
rm -rf "$logs"
mkdir -p "$logs"
summary="$logs/steps.txt"

# lane NAME NICENESS STEP...: the steps (each a shell command) one after another, at that niceness, stopping at
# the first that fails.
lane() {
    local name=$1 niceness=$2 step started status
    shift 2
    for step in "$@"; do
        started=$(date +%s)
        printf '== %s\n' "$step"
        status=0
        nice -n "$niceness" bash -c "$step" || status=$?
        printf '%-12s %5d s  %s%s\n' "$name" $(($(date +%s) - started)) "$step" \
            "$( ((status == 0)) || echo "  FAILED")" | tee -a "$summary" >&3
        ((status == 0)) || return "$status"
    done
}

names=(wine linux sanitizers)
steps_wine=("bash tests/wine/run.sh" "bash tests/release/run.sh")
steps_linux=("make build" "ctest --preset default" "npm ci --no-audit --no-fund" "npm test")
steps_sanitizers=("make sanitize" "make tsan" "make fuzz-smoke")

started=$(date +%s)
declare -A lane_of=()
exec 3>&1
for name in "${names[@]}"; do
    declare -n steps="steps_$name"
    [[ $name == wine ]] && niceness=0 || niceness=5
    lane "$name" "$niceness" "${steps[@]}" >"$logs/$name.log" 2>&1 &
    lane_of[$!]=$name
    unset -n steps
done
trap 'kill "${!lane_of[@]}" 2>/dev/null || true' EXIT

failed=()
while ((${#lane_of[@]})); do
    status=0
    wait -n -p pid || status=$?
    name=${lane_of[$pid]}
    unset "lane_of[$pid]"
    printf '==== lane %s (build/test-logs/%s.log)\n' "$name" "$name"
    cat "$logs/$name.log"
    ((status == 0)) || failed+=("$name")
done
trap - EXIT

printf '==== every step, by lane (%d s in all)\n' $(($(date +%s) - started))
sort -s -k1,1 "$summary"
if ((${#failed[@]})); then
    echo "make test: FAILED in the lanes: ${failed[*]}" >&2
    exit 1
fi
echo "make test: passed"
