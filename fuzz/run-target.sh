#!/usr/bin/env bash
# Fuzzes one library target of the fuzz preset's build for a while:
#   fuzz/run-target.sh NAME SECONDS [WORKDIR]
# The working corpus starts from fuzz/corpus/NAME and fuzz/regressions/NAME
# and grows in WORKDIR/corpus (default /tmp/leaf-fuzz/NAME); inputs that fail
# land in WORKDIR/artifacts, the log in WORKDIR/log.
set -euo pipefail
name=$1 seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=${3:-/tmp/leaf-fuzz/$name}
bin=$here/../build-fuzz/fuzz/fuzz_$name
mkdir -p "$work/corpus" "$work/artifacts"
cp -n "$here/corpus/$name"/* "$work/corpus/" 2>/dev/null || true
[ -d "$here/regressions/$name" ] && cp -n "$here/regressions/$name"/* "$work/corpus/" 2>/dev/null || true
extra=()
[ "$name" = getopt ] && extra+=(-close_fd_mask=2)  # the scanner's complaint lines
[ "$name" = dviread ] && extra+=(-dict="$here/dvi.dict")  # DVI opcodes and fields
exec "$bin" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${extra[@]}" "$work/corpus" >"$work/log" 2>&1
