#!/usr/bin/env bash
# Every speed and memory figure of leafpick, leafjoin and leaf in one report.
#
#   bench/report.sh [build-dir] [report-file]
#
# build-dir defaults to build (cmake --preset default && cmake --build
# --preset default); the report goes to report-file (default
# <build-dir>/bench-report.md) and to standard output. Needs hyperfine, jq
# and GNU time (/usr/bin/time), and about 5 GB free in ${TMPDIR:-/tmp}, where
# the inputs are generated (by the build's bench/dvigen) and deleted at the
# end (KEEP=1 keeps them). With perf, page faults are counted by perf stat
# (else by GNU time); with valgrind, instructions by callgrind (CALLGRIND=0
# leaves them out).
#
# Each time is the median of several runs with a warm page cache, measured by
# hyperfine in the same invocation as its baseline: cat of the same bytes into
# one file. The large inputs are timed on both ways of reading them
# (DVITK_IO=read and DVITK_IO=map, docs/architecture.md). Compare the ratios,
# not the seconds, across machines and loads.
#
# BASE=dir (a build of the commit to compare with) and TWIN=dir (a second
# build of this commit, for the noise floor) add the comparison with that
# commit: each row's old, twin and new runs side by side, CPU times (medians
# of runs taken in turn) and callgrind's instruction counts.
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
RUNS=${RUNS:-11}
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
  "$gen --seed 9 --size 1G $W/t1g.dvi"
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

# compare ID K: the median of benchmark ID's baseline (result 0) and of its
# result K, their CPU times (user + system, means) and the ratio of the
# medians.
compare() {
  local b t
  b=$(jq -r '.results[0].median' "$W/$1.json")
  t=$(jq -r ".results[$2].median" "$W/$1.json")
  echo "$b $t $(jq -r '.results[0].user + .results[0].system' "$W/$1.json")" \
    "$(jq -r ".results[$2].user + .results[$2].system" "$W/$1.json") $(ratio "$t" "$b")"
}

# paths ID TARGET RUNS WHAT BASELINE TOOL: hyperfine runs the baseline (cat
# into one file) and the tool reading its inputs each way (DVITK_IO=read,
# DVITK_IO=map) side by side; the row gives each ratio of the medians and of
# the CPU times, and the verdict for the way the build takes by default.
paths() {
  local id=$1 target=$2 runs=$3 what=$4 base=$5 tool=$6 default=$7
  local cmd=(hyperfine -N --style none --warmup 2 --runs "$runs" --output "$W/cat.out"
             --prepare "rm -f $W/out.dvi" --export-json "$W/$id.json" -n cat "$base"
             -n read "env DVITK_IO=read $tool" -n map "env DVITK_IO=map $tool")
  echo "[$id] $what" >&2
  (cd "$W" && "${cmd[@]}" >/dev/null)
  local tb tr tm cb cr cm rr rm
  read -r tb tr cb cr rr < <(compare "$id" 1)
  read -r tb tm cb cm rm < <(compare "$id" 2)
  local r=$rm
  [ "$default" = read ] && r=$rr
  printf '| %s | %s | %s | %s | %s | %s | %s | ≤ %s | %s | %s | %s |\n' \
    "$id" "$what" "$(ms "$tb")" "$(ms "$tr")" "$rr" "$(ms "$tm")" "$rm" "$target" \
    "$(verdict "$r" "$target") ($default)" "$(ratio "$cr" "$cb")" "$(ratio "$cm" "$cb")" >>"$table"
  echo "- $id: \`hyperfine -N --warmup 2 --runs $runs --output \$W/cat.out --prepare \"rm -f \$W/out.dvi\" \"$(show "$base")\" \"env DVITK_IO=read $(show "$tool")\" \"env DVITK_IO=map $(show "$tool")\"\`" >>"$W/commands.md"
}

# pair ID TARGET RUNS WHAT BASELINE TOOL: hyperfine runs the baseline (cat
# into one file) and the tool as the build reads by default side by side.
pair() {
  local id=$1 target=$2 runs=$3 what=$4 base=$5 tool=$6
  local cmd=(hyperfine -N --style none --warmup 2 --runs "$runs" --output "$W/cat.out"
             --prepare "rm -f $W/out.dvi" --export-json "$W/$id.json" -n cat "$base" -n tool "$tool")
  echo "[$id] $what" >&2
  (cd "$W" && "${cmd[@]}" >/dev/null)
  local tb tt cb ct r
  read -r tb tt cb ct r < <(compare "$id" 1)
  printf '| %s | %s | %s | %s | %s | | | ≤ %s | %s | %s | |\n' \
    "$id" "$what" "$(ms "$tb")" "$(ms "$tt")" "$r" "$target" "$(verdict "$r" "$target") (read)" \
    "$(ratio "$ct" "$cb")" >>"$table"
  echo "- $id: \`hyperfine -N --warmup 2 --runs $runs --output \$W/cat.out --prepare \"rm -f \$W/out.dvi\" \"$(show "$base")\" \"$(show "$tool")\"\`" >>"$W/commands.md"
}

{
  echo "Each tool against \`cat\` of the same bytes into one file, reading its inputs each way"
  echo "(\`read\`, \`map\`); the verdict is for the way the build reads them by default (a map"
  echo "from 256 KiB on). CPU: user + system, means, against cat's."
  echo
  echo "| # | run | cat | read | ratio | map | ratio | target | | CPU read | CPU map |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
} >>"$table"

paths 1 1.3 "$RUNS" "\`leafpick -s '*'\`, 256 MB" "cat $W/t256.dvi" "$pick -s '*' $W/t256.dvi $W/out.dvi" map
paths 2 0.5 "$RUNS" "\`leafpick -s =1\`, 256 MB (writes one page)" "cat $W/t256.dvi" "$pick -s =1 $W/t256.dvi $W/out.dvi" map
paths 3 1.3 "$RUNS" "\`leafjoin\` of two 128 MB files" "cat $W/a128.dvi $W/b128.dvi" "$join -o $W/out.dvi $W/a128.dvi $W/b128.dvi" map
paths 4 2.0 "$RUNS" "\`leafjoin\` of 5,000 files of about 20 KB" "cat $smallfiles" "$join -o $W/out.dvi $smallfiles" read
pair 7 1.5 200 "start-up: \`leafpick -s '*'\` of a one-page file" "cat $W/one.dvi" "$pick -s '*' $W/one.dvi $W/out.dvi"
paths 8.1 1.3 "$RUNS" "\`leaf pages IN all\`, 256 MB" "cat $W/t256.dvi" "$leaf pages $W/t256.dvi all -o $W/out.dvi" map
paths 8.2 1.6 "$RUNS" "\`leaf pages IN last-1\` (reversed), 256 MB" "cat $W/t256.dvi" "$leaf pages $W/t256.dvi last-1 -o $W/out.dvi" map
paths 9 1.3 "$RUNS" "\`leafpick -s '*'\`, 1 GB" "cat $W/t1g.dvi" "$pick -s '*' $W/t1g.dvi $W/out.dvi" map
{
  echo
  echo "The commands:"
  echo
  cat "$W/commands.md"
} >>"$table"

# Page faults of the large runs on each way of reading.
faults() {
  if command -v perf >/dev/null; then
    perf stat -x, -e page-faults -- "$@" 2>&1 >/dev/null | awk -F, '/page-faults/ { print $1 }'
  else
    /usr/bin/time -f %R "$@" 2>&1 >/dev/null | tail -1
  fi
}
{
  echo
  echo "Page faults ($(command -v perf >/dev/null && echo 'perf stat' || echo 'GNU time'), one run each):"
  echo
  echo "| # | run | read | map |"
  echo "|---|---|---|---|"
} >>"$table"
faultrow() {
  local id=$1 what=$2
  shift 2
  echo "[faults $id] $what" >&2
  printf '| %s | %s | %s | %s |\n' "$id" "$what" "$(DVITK_IO=read faults "$@")" "$(DVITK_IO=map faults "$@")" >>"$table"
}
faultrow 1 "\`leafpick -s '*'\`, 256 MB" "$pick" -s '*' "$W/t256.dvi" "$W/out.dvi"
faultrow 2 "\`leafpick -s =1\`, 256 MB" "$pick" -s =1 "$W/t256.dvi" "$W/out.dvi"
faultrow 3 "\`leafjoin\` of two 128 MB files" "$join" -o "$W/out.dvi" "$W/a128.dvi" "$W/b128.dvi"
faultrow 8.1 "\`leaf pages IN all\`, 256 MB" "$leaf" pages "$W/t256.dvi" all -o "$W/out.dvi"
faultrow 8.2 "\`leaf pages IN last-1\`, 256 MB" "$leaf" pages "$W/t256.dvi" last-1 -o "$W/out.dvi"

# Instructions (callgrind), on the 16 MB input for the large rows: robust
# under load where times are not. Valgrind runs no AVX-512, so these are the
# scalar scan's counts.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $NF }'
}
if [ "${CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
  {
    echo
    echo "Instructions (callgrind; the scalar scan, valgrind has no AVX-512), rows 1, 2, 8.1 and 8.2"
    echo "on the 16 MB input, row 3 on the two 8 MB inputs:"
    echo
    echo "| # | run | read | map | map / read |"
    echo "|---|---|---|---|---|"
  } >>"$table"
  irow() {
    local id=$1 what=$2
    shift 2
    echo "[callgrind $id] $what" >&2
    local r m
    r=$(cd "$W" && DVITK_IO=read instructions "$@")
    m=$(cd "$W" && DVITK_IO=map instructions "$@")
    printf '| %s | %s | %s | %s | %s |\n' "$id" "$what" "$r" "$m" "$(ratio "$m" "$r")" >>"$table"
  }
  irow 1 "\`leafpick -s '*'\`" "$pick" -s '*' "$W/t16.dvi" "$W/out.dvi"
  irow 2 "\`leafpick -s =1\`" "$pick" -s =1 "$W/t16.dvi" "$W/out.dvi"
  irow 3 "\`leafjoin\`" "$join" -o "$W/out.dvi" "$W/a8.dvi" "$W/b8.dvi"
  irow 8.1 "\`leaf pages IN all\`" "$leaf" pages "$W/t16.dvi" all -o "$W/out.dvi"
  irow 8.2 "\`leaf pages IN last-1\`" "$leaf" pages "$W/t16.dvi" last-1 -o "$W/out.dvi"
fi

# 10. Sheets of several pages against the same pages one to a sheet: each
# page wrapped in push, a movement and pop, its paper specials dropped.
{
  echo
  echo "Sheets: \`leaf nup\` and \`leaf booklet\` of the 256 MB file against \`leaf pages\` of the"
  echo "same pages in the same order (the baseline), in one hyperfine run; both write \$W/out.dvi."
  echo
  echo "| # | run | leaf pages | sheets | ratio | | | target | | CPU | |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
} >>"$table"
pair 10.1 1.5 "$RUNS" "\`leaf nup IN --grid 2x2\` against \`leaf pages IN all\`, 256 MB" \
  "$leaf pages $W/t256.dvi all -o $W/out.dvi" "$leaf nup $W/t256.dvi --grid 2x2 -o $W/out.dvi"
pair 10.2 1.5 "$RUNS" "\`leaf booklet IN\` against \`leaf pages IN all --booklet\`, 256 MB" \
  "$leaf pages $W/t256.dvi all --booklet -o $W/out.dvi" "$leaf booklet $W/t256.dvi -o $W/out.dvi"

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

# 6. Peak resident memory of runs 1 and 3 at 16 MB and at 256 MB of input,
# each way of reading (a map's pages count as resident).
{
  echo
  echo "Target 6: peak resident memory (GNU time's %M) of runs 1 and 3 at 16 MB and 256 MB of"
  echo "input, each way of reading; target under 8 MB and the same at both sizes."
  echo
  echo "| # | run | read, 16 MB | read, 256 MB | map, 16 MB | map, 256 MB | | command |"
  echo "|---|---|---|---|---|---|---|---|"
} >>"$table"
# peak COMMAND: the command is split like hyperfine -N splits it ('*' unquoted).
peak() { eval "/usr/bin/time -f %M $1" 2>&1 >/dev/null | tail -1; }
memrow() {
  local id=$1 what=$2 small=$3 big=$4
  echo "[$id] $what" >&2
  local rs rb ms mb
  rs=$(DVITK_IO=read peak "$small")
  rb=$(DVITK_IO=read peak "$big")
  ms=$(DVITK_IO=map peak "$small")
  mb=$(DVITK_IO=map peak "$big")
  local ok
  ok=$(awk -v a="$rs" -v b="$rb" -v c="$ms" -v d="$mb" 'function near(x, y) { return (x > y ? x - y : y - x) <= 512 }
    BEGIN { print (a < 8192 && b < 8192 && c < 8192 && d < 8192 && near(a, b) && near(c, d) ? "met" : "**not met**") }')
  printf '| %s | %s | %s KB | %s KB | %s KB | %s KB | %s | `/usr/bin/time -f %%M %s` |\n' "$id" "$what" "$rs" "$rb" "$ms" "$mb" \
    "$ok" "$(show "$big")" >>"$table"
}
memrow 6.1 "\`leafpick -s '*'\`" "$pick -s '*' $W/t16.dvi $W/out.dvi" "$pick -s '*' $W/t256.dvi $W/out.dvi"
memrow 6.3 "\`leafjoin\` of two files (8 + 8 MB, 128 + 128 MB)" \
  "$join -o $W/out.dvi $W/a8.dvi $W/b8.dvi" "$join -o $W/out.dvi $W/a128.dvi $W/b128.dvi"

# 8.3: leaf's peak memory, the page index included: at most 16 MB plus 64
# bytes a page of the 256 MB file, each way of reading.
pages256=$("$leaf" pages "$W/t256.dvi" all -n | wc -l)
{
  echo
  echo "Target 8.3: peak resident memory of \`leaf pages IN last-1\` at most 16 MB plus 64 bytes"
  echo "a page (the 256 MB file has $pages256 pages), each way of reading."
  echo
  echo "| # | run | read, 16 MB | read, 256 MB | map, 16 MB | map, 256 MB | limit at 256 MB | | command |"
  echo "|---|---|---|---|---|---|---|---|---|"
} >>"$table"
echo "[8.3] leaf's peak memory" >&2
limit=$(( 16384 + pages256 * 64 / 1024 ))
r16=$(DVITK_IO=read peak "$leaf pages $W/t16.dvi last-1 -o $W/out.dvi")
r256=$(DVITK_IO=read peak "$leaf pages $W/t256.dvi last-1 -o $W/out.dvi")
m16=$(DVITK_IO=map peak "$leaf pages $W/t16.dvi last-1 -o $W/out.dvi")
m256=$(DVITK_IO=map peak "$leaf pages $W/t256.dvi last-1 -o $W/out.dvi")
printf '| 8.3 | `leaf pages IN last-1` | %s KB | %s KB | %s KB | %s KB | %s KB | %s | `/usr/bin/time -f %%M %s` |\n' \
  "$r16" "$r256" "$m16" "$m256" "$limit" \
  "$(awk -v a="$r256" -v b="$m256" -v l="$limit" 'BEGIN { print (a <= l && b <= l ? "met" : "**not met**") }')" \
  "$(show "$leaf pages $W/t256.dvi last-1 -o $W/out.dvi")" >>"$table"

# Against another build (BASE) and a second build of this one (TWIN): the
# no-regression rule's rows, old, twin and new side by side. CPU: the median
# of RUNS runs of each, taken in turn (old, twin, new, old, ...).
if [ -n "${BASE:-}" ]; then
  base=$(cd "$BASE" && pwd)
  twin=$(cd "${TWIN:-$build}" && pwd)
  bprog() { sed -n "s|^$1 ||p" "$2/programs.txt"; }
  {
    echo
    echo "Against \`$(show "$base")\` ($(git -C "$root" log -1 --format=%h 2>/dev/null) here): medians of"
    echo "$RUNS runs; the twin is a second build of this commit (the noise floor). Instructions by"
    echo "callgrind on the row's 16 MB or small inputs."
    echo
    echo "| # | run | old | twin | new | new / old | twin / old | CPU old | CPU twin | CPU new | CPU new / old | CPU twin / old | Ir old | Ir new | Ir new / old |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  } >>"$table"
  # cpu CMD...: user + system seconds of one run.
  cpu() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{ print $1 + $2 }'; }
  median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
  baserow() {
    local id=$1 what=$2 args=$3 small=$4 tool=$5
    echo "[base $id] $what" >&2
    local o t n
    o=$(bprog "$tool" "$base")
    t=$(bprog "$tool" "$twin")
    n=$(bprog "$tool" "$build")
    (cd "$W" && hyperfine -N --style none --warmup 1 --runs "$RUNS" --prepare "rm -f $W/out.dvi" \
       --export-json "$W/base$id.json" -n old "$o $args" -n twin "$t $args" -n new "$n $args" >/dev/null)
    local wo wt wn
    wo=$(jq -r '.results[0].median' "$W/base$id.json")
    wt=$(jq -r '.results[1].median' "$W/base$id.json")
    wn=$(jq -r '.results[2].median' "$W/base$id.json")
    : >"$W/cpu-old"; : >"$W/cpu-twin"; : >"$W/cpu-new"
    for _ in $(seq "$RUNS"); do
      (cd "$W" && eval "cpu $o $args" >>"$W/cpu-old" && eval "cpu $t $args" >>"$W/cpu-twin" && eval "cpu $n $args" >>"$W/cpu-new")
    done
    local co ct cn
    co=$(median <"$W/cpu-old"); ct=$(median <"$W/cpu-twin"); cn=$(median <"$W/cpu-new")
    local io="" inew=""
    if [ "${CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
      io=$(cd "$W" && eval "instructions $o $small")
      inew=$(cd "$W" && eval "instructions $n $small")
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$id" "$what" \
      "$(ms "$wo")" "$(ms "$wt")" "$(ms "$wn")" "$(ratio "$wn" "$wo")" "$(ratio "$wt" "$wo")" \
      "$(ms "$co")" "$(ms "$ct")" "$(ms "$cn")" "$(ratio "$cn" "$co")" "$(ratio "$ct" "$co")" \
      "$io" "$inew" "$([ -n "$io" ] && ratio "$inew" "$io")" >>"$table"
  }
  set -f
  baserow 1 "\`leafpick -s '*'\`, 256 MB" "-s * $W/t256.dvi $W/out.dvi" "-s * $W/t16.dvi $W/out.dvi" leafpick
  baserow 2 "\`leafpick -s =1\`, 256 MB" "-s =1 $W/t256.dvi $W/out.dvi" "-s =1 $W/t16.dvi $W/out.dvi" leafpick
  baserow 3 "\`leafjoin\`, 2 × 128 MB" "-o $W/out.dvi $W/a128.dvi $W/b128.dvi" "-o $W/out.dvi $W/a8.dvi $W/b8.dvi" leafjoin
  baserow 4 "\`leafjoin\`, 5,000 × 20 KB" "-o $W/out.dvi $smallfiles" "-o $W/out.dvi $smallfiles" leafjoin
  baserow 7 "start-up, \`leafpick -s '*'\`, 1 KB" "-s * $W/one.dvi $W/out.dvi" "-s * $W/one.dvi $W/out.dvi" leafpick
  baserow 8.1 "\`leaf pages IN all\`, 256 MB" "pages $W/t256.dvi all -o $W/out.dvi" "pages $W/t16.dvi all -o $W/out.dvi" leaf
  baserow 8.2 "\`leaf pages IN last-1\`, 256 MB" "pages $W/t256.dvi last-1 -o $W/out.dvi" "pages $W/t16.dvi last-1 -o $W/out.dvi" leaf
  set +f
fi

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
  echo "- file system of the inputs and outputs: $(df -T "$W" | awk 'NR == 2 { print $2 }') (cat copies with copy_file_range; on a file system that shares blocks it may not copy at all)"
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
