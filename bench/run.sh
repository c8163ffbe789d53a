#!/usr/bin/env bash
# Speed of both tools against a plain copy of the same bytes, measured in the
# same run with hyperfine (apt-get install hyperfine). Ratios, not seconds,
# are what to compare across machines:
#   bench/run.sh [build-dir]      (default: build, from `cmake --preset default`)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pick=$build/dvi/leafpick
join=$build/dvi/leafjoin
[ -x "$pick" ] && [ -x "$join" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A large input: the 64-page sample book joined 200 times (about 26 MB,
# 12800 pages).
sample=tests/data/corpus/long.dvi
args=()
for _ in $(seq 200); do args+=("$sample"); done
"$join" -o "$work/big.dvi" "${args[@]}" 2>/dev/null
ls -l "$work/big.dvi"

# Each tool against the plain copy of what it reads.
hyperfine --warmup 2 --runs 15 \
  -n "cp (baseline)" "cp $work/big.dvi $work/copy.dvi" \
  -n "leafpick every page" "$pick -s '*' $work/big.dvi $work/all.dvi" \
  -n "leafpick odd pages" "$pick -s odd $work/big.dvi $work/odd.dvi"
hyperfine --warmup 2 --runs 15 \
  -n "cat of 2 inputs (baseline)" "cat $work/big.dvi $work/big.dvi > $work/cat.dvi" \
  -n "leafjoin 2 inputs" "$join -o $work/joined.dvi $work/big.dvi $work/big.dvi 2>/dev/null"
