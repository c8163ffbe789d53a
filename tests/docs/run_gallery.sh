#!/usr/bin/env bash
# Runs every command of the README's gallery as written: each line of the
# ```sh blocks between the "<!-- gallery" and "<!-- /gallery -->" marks, one
# at a time and in order, from a scratch directory that sees the
# repository's tests/ as its own, with the programs of BINDIR first on PATH.
# A line ending in "# exit status N" must exit with N, every other with 0.
#   run_gallery.sh README.md BINDIR
set -u
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bindir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(dirname "$readme")/tests" "$work/tests"
cd "$work" || exit 1
export PATH="$bindir:$PATH"

mapfile -t lines < <(awk '
  /^<!-- gallery/ { inGallery = 1; next }
  /^<!-- \/gallery -->/ { inGallery = 0; next }
  inGallery && /^```sh$/ { inBlock = 1; next }
  inGallery && /^```/ { inBlock = 0; next }
  inGallery && inBlock && NF && !/^#/ { print }
' "$readme")

if [ ${#lines[@]} -eq 0 ]; then
  echo "no gallery commands found in $readme" >&2
  exit 1
fi

failed=0
for line in "${lines[@]}"; do
  expected=0
  if [[ $line =~ \#\ exit\ status\ ([0-9]+)[[:space:]]*$ ]]; then expected=${BASH_REMATCH[1]}; fi
  bash -o pipefail -c "$line" >"$work/.out" 2>&1
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED (exit status $status, expected $expected): $line" >&2
    sed 's/^/    /' "$work/.out" >&2
    failed=1
  else
    echo "ok (exit status $status): $line"
  fi
done
exit $failed
