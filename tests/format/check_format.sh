#!/bin/sh
# Every C and C++ file of the repository (tracked, or new and not ignored) follows .clang-format. The layer
# check's fixture is left as it is: its lines are written to be flagged, not to be read.
# Usage: check_format.sh CLANG_FORMAT REPOSITORY
set -eu
clang_format=$1
command -v "$clang_format" >/dev/null ||
    { echo "check_format.sh: clang-format 14 is missing (sh scripts/install-deps.sh test installs it)" >&2; exit 1; }
cd "$2"
git rev-parse --is-inside-work-tree >/dev/null ||
    { echo "check_format.sh: $2 is not a git work tree, so its files cannot be listed" >&2; exit 1; }
git ls-files -z --cached --others --exclude-standard -- \
    '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' ':!:tests/layers/fixture/**' |
    xargs -0 -r sh -c 'for file; do if [ -f "$file" ]; then printf "%s\0" "$file"; fi; done' sh |
    xargs -0 -r "$clang_format" --dry-run --Werror
