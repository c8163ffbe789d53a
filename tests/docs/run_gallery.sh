#!/usr/bin/env bash
# Runs every command of the README's gallery as written: each line of the
# ```sh blocks between the "<!-- gallery" and "<!-- /gallery -->" marks, one
# at a time and in order, from a scratch directory that sees the
# repository's tests/ as its own, with the programs of BINDIR first on PATH.
# A line ending in "# exit status N" must exit with N, every other with 0.
# A plain ``` block that follows an sh block (blank lines between at most)
# is what that block's commands print, standard output and standard error,
# exactly.
#   run_gallery.sh README.md BINDIR
set -u
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bindir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(dirname "$readme")/tests" "$work/tests"
cd "$work" || exit 1
export PATH="$bindir:$PATH"

# One record a line: "c COMMAND" a command, "b" the end of an sh block,
# "o LINE" a line of the output shown after it, "e" the end of that output.
mapfile -t records < <(awk '
  /^<!-- gallery/ { inGallery = 1; next }
  /^<!-- \/gallery -->/ { inGallery = 0; next }
  !inGallery { next }
  inBlock == "sh" && /^```/ { inBlock = ""; print "b"; afterSh = 1; next }
  inBlock == "out" && /^```/ { inBlock = ""; print "e"; next }
  inBlock == "sh" { if (NF && !/^#/) print "c " $0; next }
  inBlock == "out" { print "o " $0; next }
  /^```sh$/ { inBlock = "sh"; next }
  /^```$/ && afterSh { inBlock = "out"; afterSh = 0; next }
  /^```/ { inBlock = "other"; afterSh = 0; next }
  inBlock == "other" { next }
  NF { afterSh = 0 }
' "$readme")

commands=0
for r in "${records[@]}"; do [[ $r == c\ * ]] && commands=$((commands + 1)); done
if [ "$commands" -eq 0 ]; then
  echo "no gallery commands found in $readme" >&2
  exit 1
fi

failed=0
printed=""   # what the commands of the last sh block printed
shown=""     # the output the README shows after it
newBlock=1
for r in "${records[@]}"; do
  case $r in
    c\ *)
      line=${r#c }
      if [ "$newBlock" -eq 1 ]; then printed=""; newBlock=0; fi
      expected=0
      if [[ $line =~ \#\ exit\ status\ ([0-9]+)[[:space:]]*$ ]]; then expected=${BASH_REMATCH[1]}; fi
      bash -o pipefail -c "$line" >"$work/.out" 2>&1
      status=$?
      printed+=$(cat "$work/.out"; echo x)
      printed=${printed%x}
      if [ "$status" -ne "$expected" ]; then
        echo "FAILED (exit status $status, expected $expected): $line" >&2
        sed 's/^/    /' "$work/.out" >&2
        failed=1
      else
        echo "ok (exit status $status): $line"
      fi
      ;;
    b) newBlock=1; shown="" ;;
    o*) line=${r#o}; shown+="${line# }"$'\n' ;;
    e)
      if [ "$printed" != "$shown" ]; then
        echo "FAILED: the commands above printed" >&2
        printf '%s' "$printed" | sed 's/^/    /' >&2
        echo "  and the README shows" >&2
        printf '%s' "$shown" | sed 's/^/    /' >&2
        failed=1
      else
        echo "ok (output as shown)"
      fi
      ;;
  esac
done
exit $failed
