#!/usr/bin/env bash
# Fuzzes one tool of the afl preset's build with AFL++ for a while:
#   fuzz/run-tools.sh leafpick|leafjoin|leafinfo|leafinfo-json|leaf|leaf-join SECONDS [WORKDIR]
# Seeds: fuzz/corpus/tools and fuzz/regressions/tools. AFL++ keeps its queue,
# crashes and hangs in WORKDIR/out/default (default WORKDIR /tmp/leaf-afl/TOOL);
# exit statuses 1 and 2 are normal outcomes to it, only signals (sanitizer
# reports abort) and hangs are kept. Afterwards, toolcheck replays the queue
# through the tools and checks exit statuses, output frames and leafinfo's
# verdicts and JSON.
set -euo pipefail
tool=$1 seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=${3:-/tmp/leaf-afl/$tool}
# The binary as the afl build lists it (build-afl/programs.txt);
# leafinfo-json is leafinfo in another mode, leaf-join leaf.
program=${tool%-json}
program=${program%-join}
bin=$(sed -n "s|^${program} ||p" "$here/../build-afl/programs.txt" 2>/dev/null || true)
[ -n "$bin" ] || { echo "$tool is not a program of build-afl (cmake --preset afl && cmake --build --preset afl)" >&2; exit 2; }
mkdir -p "$work/seeds"
for f in "$here"/corpus/tools/* "$here"/regressions/tools/*; do
  [ -f "$f" ] && [ "$(stat -c %s "$f")" -le 65536 ] && cp "$f" "$work/seeds/"
done
out=$work/output.dvi
case $tool in
  leafpick) args=(-s 2:3,odd =1 @@ "$out") ;;
  # The fuzzed file twice around a TeX-made one: its fonts meet another
  # file's, and the second copy meets its own.
  leafjoin) args=(-o "$out" @@ "$here/../tests/data/corpus/counters.dvi" @@) ;;
  # Every text mode at once: the check, the dump, pages, fonts, a selection
  # (the JSON writer is judged by toolcheck afterwards).
  leafinfo) args=(-c -d -p -f -w 2:3,odd -w =1 @@) ;;
  # Reversed, repeated and blank pages: every page read on its own, the
  # fonts current at a page's start, the output's fonts renumbered.
  leaf) args=(pages @@ 'last-1,1,blank,@r1[=1]' -o "$out") ;;
  # join: the fuzzed file's variant meets plain DVI's (and its own), fonts
  # of both sorts merge.
  leaf-join) args=(join -o "$out" @@ -p 'r1,1' "$here/../tests/data/corpus/counters.dvi" @@) ;;
  # The JSON writer with everything it can hold, the fuzzed file before a
  # TeX-made one (one document each).
  leafinfo-json) args=(-j -c -p -f -w 2:3,odd @@ "$here/../tests/data/corpus/counters.dvi") ;;
  *) echo "unknown tool $tool" >&2; exit 2 ;;
esac
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
exec afl-fuzz -i "$work/seeds" -o "$work/out" -x "$here/dvi.dict" -m none -t 2000 -V "$seconds" -- "$bin" "${args[@]}" \
  >"$work/log" 2>&1
