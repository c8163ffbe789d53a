#!/usr/bin/env bash
# Every speed and memory figure of leafpick, leafjoin and leaf in one report.
#
#   bench/report.sh [build-dir] [report-file]
#
# build-dir defaults to build (cmake --preset default && cmake --build
# --preset default); the report goes to report-file (default
# <build-dir>/bench-report.md) and to standard output. Needs hyperfine, jq
# and GNU time (/usr/bin/time), and about 2 GB free in ${TMPDIR:-/tmp}, where
# the inputs are generated (by the build's bench/dvigen) and deleted at the
# end (KEEP=1 keeps them).
#
# Each time is the median of several runs with a warm page cache, measured by
# hyperfine in the same invocation as its baseline: cat of the same bytes into
# one file (leaf's rows: leafpick -s '*' of the same file). Compare the
# ratios, not the seconds, across machines and loads.
set -euo pipefail
set -f  # '*' is a page word, never a glob

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
report=${2:-$build/bench-report.md}
# The programs as the build lists them (programs.txt: a name and a path a line).
program() { sed -n "s|^$1 ||p" "$build/programs.txt" 2>/dev/null || true; }
pick=$(program leafpick)
join=$(program leafjoin)
leaf=$(program leaf)
gen=$build/bench/dvigen
for tool in "${pick:-leafpick}" "${join:-leafjoin}" "${leaf:-leaf}" "$gen"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (cmake --preset default && cmake --build --preset default)" >&2; exit 1; }
done
for need in hyperfine jq /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "$need is needed (apt-get install hyperfine jq time)" >&2; exit 1; }
done

W=$(mktemp -d "${TMPDIR:-/tmp}/leafbench.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$W"' EXIT
table=$W/table.md
: >"$table"

# Shows a command with the work directory and the build as variables.
# The 5,000 small files show as one pattern (hyperfine runs in $W).
show() {
  local s=$1
  [ -n "${smallfiles:-}" ] && s=${s//"$smallfiles"/small/*.dvi }
  s=${s//"$W"/\$W}
  s=${s//"$build"/\$B}
  printf '%s' "$s"
}

# ---------------------------------------------------------------------------
# Inputs
# ---------------------------------------------------------------------------
gencmds=(
  "$gen --seed 1 --size 256M $W/t256.dvi"
  "$gen --seed 2 --size 16M $W/t16.dvi"
  "$gen --seed 3 --size 128M $W/a128.dvi"
  "$gen --seed 4 --size 128M $W/b128.dvi"
  "$gen --seed 5 --size 8M $W/a8.dvi"
  "$gen --seed 6 --size 8M $W/b8.dvi"
  "$gen --seed 7 --size 20K --files 5000 $W/small/"
  "$gen --seed 8 --size 1K $W/one.dvi"
)
for n in 10000 100000; do
  gencmds+=("$gen --fonts $n $W/fa$n.dvi"
            "$gen --fonts $n --descending $W/fd$n.dvi"
            "$gen --fonts $n --names other $W/ga$n.dvi"
            "$gen --fonts $n --descending --names other $W/gd$n.dvi")
done
mkdir -p "$W/small"
echo "generating the inputs in $W ..." >&2
for c in "${gencmds[@]}"; do $c; done
# Relative to $W, where hyperfine runs: a single argument may not exceed
# 128 KiB.
smallfiles=$(printf "small/%05d.dvi " $(seq 0 4999))

# ---------------------------------------------------------------------------
# Measurements
# ---------------------------------------------------------------------------
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# median NAME: the median time in seconds of benchmark NAME's only command.
median() { jq -r '.results[0].median' "$W/$1.json"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a * 1000 }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "**not met**") }'; }

# compare ID: the medians of benchmark ID's two commands (baseline, tool),
# their CPU times (user + system) and the ratio of the medians.
compare() {
  local b t
  b=$(jq -r '.results[0].median' "$W/$1.json")
  t=$(jq -r '.results[1].median' "$W/$1.json")
  echo "$b $t $(jq -r '.results[0].user + .results[0].system' "$W/$1.json")" \
    "$(jq -r '.results[1].user + .results[1].system' "$W/$1.json") $(ratio "$t" "$b")"
}

# pair ID TARGET RUNS WHAT BASELINE TOOL: hyperfine runs the baseline (cat
# into one file) and the tool side by side; the row gives the ratio of the
# medians.
pair() {
  local id=$1 target=$2 runs=$3 what=$4 base=$5 tool=$6
  local cmd=(hyperfine -N --style none --warmup 2 --runs "$runs" --output "$W/cat.out"
             --prepare "rm -f $W/out.dvi" --export-json "$W/$id.json" -n cat "$base" -n tool "$tool")
  echo "[$id] $what" >&2
  (cd "$W" && "${cmd[@]}" >/dev/null)
  local tb tt cb ct r
  read -r tb tt cb ct r < <(compare "$id")
  printf '| %s | %s | %s | %s | **%s** | ≤ %s | %s | %s | `hyperfine -N --warmup 2 --runs %s --output $W/cat.out --prepare \"rm -f $W/out.dvi\" \"%s\" \"%s\"` |\n' \
    "$id" "$what" "$(ms "$tb")" "$(ms "$tt")" "$r" "$target" "$(verdict "$r" "$target")" \
    "$(ratio "$ct" "$cb")" "$runs" "$(show "$base")" "$(show "$tool")" >>"$table"
}

{
  echo "| # | run | cat (median) | tool (median) | ratio | target | | CPU time ratio | command |"
  echo "|---|---|---|---|---|---|---|---|---|"
} >>"$table"

pair 1 1.3 5 "\`leafpick -s '*'\`, 256 MB" "cat $W/t256.dvi" "$pick -s '*' $W/t256.dvi $W/out.dvi"
pair 2 0.6 5 "\`leafpick -s =1\`, 256 MB (writes one page)" "cat $W/t256.dvi" "$pick -s =1 $W/t256.dvi $W/out.dvi"
pair 3 1.3 5 "\`leafjoin\` of two 128 MB files" "cat $W/a128.dvi $W/b128.dvi" "$join -o $W/out.dvi $W/a128.dvi $W/b128.dvi"
pair 4 2.0 5 "\`leafjoin\` of 5,000 files of about 20 KB" "cat $smallfiles" "$join -o $W/out.dvi $smallfiles"
pair 7 1.5 200 "start-up: \`leafpick -s '*'\` of a one-page file" "cat $W/one.dvi" "$pick -s '*' $W/one.dvi $W/out.dvi"

# 8. leaf against leafpick: every page through the page index and one pread
# per page, in file order and reversed.
{
  echo
  echo "Target 8: \`leaf pages\` of the 256 MB file against \`leafpick -s '*'\` of it, in the same"
  echo "hyperfine run; both write \$W/out.dvi."
  echo
  echo "| # | run | leafpick (median) | leaf (median) | ratio | target | | CPU time ratio | command |"
  echo "|---|---|---|---|---|---|---|---|---|"
} >>"$table"
leafpair() {
  local id=$1 target=$2 what=$3 tool=$4 base="$pick -s '*' $W/t256.dvi $W/out.dvi"
  echo "[$id] $what" >&2
  (cd "$W" && hyperfine -N --style none --warmup 1 --runs 5 --prepare "rm -f $W/out.dvi" \
     --export-json "$W/$id.json" -n leafpick "$base" -n leaf "$tool" >/dev/null)
  local tb tt cb ct r
  read -r tb tt cb ct r < <(compare "$id")
  printf '| %s | %s | %s | %s | **%s** | ≤ %s | %s | %s | `%s` |\n' "$id" "$what" "$(ms "$tb")" "$(ms "$tt")" \
    "$r" "$target" "$(verdict "$r" "$target")" "$(ratio "$ct" "$cb")" "$(show "$tool")" >>"$table"
}
leafpair 8.1 1.5 "\`leaf pages IN all\`, 256 MB" "$leaf pages $W/t256.dvi all -o $W/out.dvi"
leafpair 8.2 2.0 "\`leaf pages IN last-1\` (reversed), 256 MB" "$leaf pages $W/t256.dvi last-1 -o $W/out.dvi"

# 5. Many fonts: the time per font at 100,000 against 10,000 fonts.
{
  echo
  echo "Target 5: inputs that define N distinct fonts before page 1, in ascending or descending"
  echo "order of their numbers, every font used on page 1. The ratio is the time per font at"
  echo "100,000 fonts over the time per font at 10,000 (target ≤ 2)."
  echo
  echo "| # | run | 10,000 fonts | 100,000 fonts | ratio per font | | command (N = 10000, 100000) |"
  echo "|---|---|---|---|---|---|---|"
} >>"$table"
fonts() {
  local id=$1 what=$2 tool10=$3 tool100=$4
  echo "[$id] $what" >&2
  hyperfine -N --style none --warmup 1 --runs 10 --export-json "$W/$id-10.json" "$tool10" >/dev/null
  hyperfine -N --style none --warmup 1 --runs 5 --export-json "$W/$id-100.json" "$tool100" >/dev/null
  local t10 t100 r
  t10=$(median "$id-10")
  t100=$(median "$id-100")
  r=$(awk -v a="$t10" -v b="$t100" 'BEGIN { printf "%.2f", (b / 100000) / (a / 10000) }')
  local c=${tool100//100000/N}
  printf '| %s | %s | %s | %s | **%s** | %s | `%s` |\n' "$id" "$what" "$(ms "$t10")" "$(ms "$t100")" \
    "$r" "$(verdict "$r" 2)" "$(show "$c")" >>"$table"
}
for order in a d; do
  name=$([ $order = a ] && echo ascending || echo descending)
  fonts "5$order-pick" "\`leafpick -s '*'\`, $name" \
    "$pick -s '*' $W/f${order}10000.dvi $W/out.dvi" "$pick -s '*' $W/f${order}100000.dvi $W/out.dvi"
  fonts "5$order-join-shared" "\`leafjoin\` of a file with itself (every font shared), $name" \
    "$join -o $W/out.dvi $W/f${order}10000.dvi $W/f${order}10000.dvi" \
    "$join -o $W/out.dvi $W/f${order}100000.dvi $W/f${order}100000.dvi"
  fonts "5$order-join-distinct" "\`leafjoin\` of two files with different fonts, $name" \
    "$join -o $W/out.dvi $W/f${order}10000.dvi $W/g${order}10000.dvi" \
    "$join -o $W/out.dvi $W/f${order}100000.dvi $W/g${order}100000.dvi"
done

# 6. Peak resident memory of runs 1 and 3 at 16 MB and at 256 MB of input.
{
  echo
  echo "Target 6: peak resident memory (GNU time's %M) of runs 1 and 3 at 16 MB and 256 MB of"
  echo "input; target under 8 MB and the same at both sizes."
  echo
  echo "| # | run | 16 MB input | 256 MB input | | command |"
  echo "|---|---|---|---|---|---|"
} >>"$table"
# peak COMMAND: the command is split like hyperfine -N splits it ('*' unquoted).
peak() { eval "/usr/bin/time -f %M $1" 2>&1 >/dev/null | tail -1; }
memrow() {
  local id=$1 what=$2 small=$3 big=$4
  echo "[$id] $what" >&2
  local a b
  a=$(peak "$small")
  b=$(peak "$big")
  local ok
  ok=$(awk -v a="$a" -v b="$b" 'BEGIN { d = a > b ? a - b : b - a; print (a < 8192 && b < 8192 && d <= 512 ? "met" : "**not met**") }')
  printf '| %s | %s | %s KB | %s KB | %s | `/usr/bin/time -f %%M %s` |\n' "$id" "$what" "$a" "$b" "$ok" "$(show "$big")" >>"$table"
}
memrow 6.1 "\`leafpick -s '*'\`" "$pick -s '*' $W/t16.dvi $W/out.dvi" "$pick -s '*' $W/t256.dvi $W/out.dvi"
memrow 6.3 "\`leafjoin\` of two files (8 + 8 MB, 128 + 128 MB)" \
  "$join -o $W/out.dvi $W/a8.dvi $W/b8.dvi" "$join -o $W/out.dvi $W/a128.dvi $W/b128.dvi"

# 8.3: leaf's peak memory, the page index included: at most 16 MB plus 64
# bytes a page of the 256 MB file.
pages256=$("$leaf" pages "$W/t256.dvi" all -n | wc -l)
{
  echo
  echo "Target 8.3: peak resident memory of \`leaf pages IN last-1\` at most 16 MB plus 64 bytes"
  echo "a page (the 256 MB file has $pages256 pages)."
  echo
  echo "| # | run | 16 MB input | 256 MB input | limit at 256 MB | | command |"
  echo "|---|---|---|---|---|---|---|"
} >>"$table"
echo "[8.3] leaf's peak memory" >&2
m16=$(peak "$leaf pages $W/t16.dvi last-1 -o $W/out.dvi")
m256=$(peak "$leaf pages $W/t256.dvi last-1 -o $W/out.dvi")
limit=$(( 16384 + pages256 * 64 / 1024 ))
printf '| 8.3 | `leaf pages IN last-1` | %s KB | %s KB | %s KB | %s | `/usr/bin/time -f %%M %s` |\n' "$m16" "$m256" "$limit" \
  "$(awk -v a="$m256" -v b="$limit" 'BEGIN { print (a <= b ? "met" : "**not met**") }')" \
  "$(show "$leaf pages $W/t256.dvi last-1 -o $W/out.dvi")" >>"$table"

load_end=$(cut -d' ' -f1-3 /proc/loadavg)

# ---------------------------------------------------------------------------
# The report
# ---------------------------------------------------------------------------
{
  echo "# leafpick, leafjoin and leaf against a plain copy"
  echo
  echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- commit: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "- machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), $(awk '/MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo) memory, $(uname -sr)"
  echo "- load average (1, 5, 15 min): $load_start at the start, $load_end at the end"
  echo "- $(hyperfine --version); build: $(grep -m1 CMAKE_BUILD_TYPE "$build/CMakeCache.txt" | cut -d= -f2)"
  echo
  echo "Ratios of medians, each against cat of the same bytes into one file in the same"
  echo "hyperfine run (page cache warm); both write into an empty file (hyperfine empties cat's,"
  echo "the tool's is removed before each run). In the commands \$B is the build directory and \$W the"
  echo "directory of the inputs, where the commands run (small/*.dvi stands for the 5,000 names"
  echo "small/00000.dvi ... small/04999.dvi in order). The CPU time ratio (user + system, means)"
  echo "is for reading the figures under load: the targets are on the elapsed time. The inputs"
  echo "are made by:"
  echo
  echo '```'
  for c in "${gencmds[@]}"; do show "$c"; echo; done
  echo '```'
  echo
  cat "$table"
} >"$report"
cat "$report"
echo "report written to $report" >&2
