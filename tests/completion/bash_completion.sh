#!/usr/bin/env bash
# Drives each program's bash completion as bash-completion would, in a
# non-interactive bash, and checks what it offers on a scratch directory.
#   bash_completion.sh DIR PROGRAM...
# DIR holds the completion files; every PROGRAM must have one. The
# framework is $BASH_COMPLETION, by default bash-completion's
# /usr/share/bash-completion/bash_completion; without it the test is skipped
# (exit status 77).
set -u
dir=$(cd "$1" && pwd)
shift
framework=${BASH_COMPLETION:-/usr/share/bash-completion/bash_completion}
if [ ! -r "$framework" ]; then
  echo "SKIP: $framework not found (Debian package bash-completion)"
  exit 77
fi
# shellcheck disable=SC1090
source "$framework" || exit 1
for f in "$dir"/*; do
  # shellcheck disable=SC1090
  source "$f" || exit 1
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir chapters
touch book.dvi Upper.DVI notes.txt chapters/one.dvi

failed=0
# expect LINE EXPECTED: completing at the end of LINE (a trailing space
# starts a new word) offers EXPECTED, the words sorted and joined by spaces.
expect() {
  local line=$1 want=$2 got
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local spec fn
  spec=$(complete -p "${COMP_WORDS[0]}") || { echo "FAIL: no completion for ${COMP_WORDS[0]}"; failed=1; return; }
  fn=${spec##*-F }
  fn=${fn%% *}
  "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [ "$got" = "$want" ]; then
    echo "ok: '$line' -> $want"
  else
    echo "FAIL: '$line' offers '$got', expected '$want'"
    failed=1
  fi
}

# Every program of the build has a completion.
for p in "$@"; do
  complete -p "$p" >/dev/null 2>&1 || { echo "FAIL: $p has no bash completion"; failed=1; }
done

dvis='Upper.DVI book.dvi chapters'
expect 'leafpick -' '-- -i -o -s'
expect 'leafpick -s -i ' "$dvis"
expect 'leafpick -o ' "$dvis"
expect 'leafpick 1-4 ' "$dvis"
expect 'leafpick 1-4 b' 'book.dvi'
expect 'leafpick 1-4 chapters/' 'chapters/one.dvi'
expect 'leafpick =1 -' ''
expect 'leafpick -- -' ''
expect 'leafjoin -' '-- -m -o'
expect 'leafjoin -m ' ''
expect 'leafjoin -m 2000 -o ' "$dvis"
expect 'leafjoin -o out.dvi book.dvi -' ''
expect 'leafjoin -o out.dvi ' "$dvis"
expect 'leafinfo --c' '--check'
expect 'leafinfo -' '-- --check --dump --fonts --help --json --pages --quiet --select --version -V -c -d -f -h -j -p -q -w'
expect 'leafinfo --select ' ''
expect 'leafinfo --select=1' ''
expect 'leafinfo -j ' "$dvis"
expect 'leafinfo book.dvi --p' '--pages'
expect 'leafinfo -- -' ''
expect 'leaf split book.dvi --q' '--quiet'
expect 'leaf join -' '-- --help --mag --output --pages --quiet -o -p -q'
expect 'leaf n' 'nup'
expect 'leaf nup book.dvi --order ' 'columns rows'
expect 'leaf nup book.dvi --sheet a4' 'a4 a4-landscape'
expect 'leaf nup book.dvi --grid ' ''
expect 'leaf nup --grid 2x1 ' "$dvis"
expect 'leaf booklet --s' '--sheet --signature'
expect 'leaf booklet book.dvi -o ' "$dvis"
exit $failed
