#!/usr/bin/env bash
# Formats the C++ sources of the tree with the root .clang-format, in place.
#   scripts/format.sh          formats every tracked .cpp/.h under src, tests, bench, tools, fuzz
#   scripts/format.sh --check  changes nothing; lists the files that would change (exit 1 if any)
#   scripts/format.sh FILE...  formats only the files given
# The whole-tree run belongs in a commit of its own, whose hash then goes into
# .git-blame-ignore-revs so that blame looks through it.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
command -v "$CLANG_FORMAT" >/dev/null || { echo "format.sh: $CLANG_FORMAT not found (scripts/install-deps.sh)" >&2; exit 2; }

check=0
if [[ "${1:-}" == --check ]]; then check=1; shift; fi

files=()
if (($#)); then
  files=("$@")
else
  while IFS= read -r -d '' f; do files+=("$f"); done < <(
    git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
      'tools/*.cpp' 'tools/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
fi
((${#files[@]})) || exit 0

jobs="${FORMAT_JOBS:-$(nproc)}"
if ((check)); then
  # --dry-run -Werror fails on the first file that would change; list them all instead.
  changed=$(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" sh -c '
    for f; do "$0" --style=file "$f" | cmp -s - "$f" || printf "%s\n" "$f"; done' "$CLANG_FORMAT")
  if [[ -n "$changed" ]]; then
    printf '%s\n' "$changed" | sort
    exit 1
  fi
  exit 0
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" "$CLANG_FORMAT" --style=file -i
