#!/usr/bin/env bash
# Whole-process comparison of stl_probe with other STL readers on generated files:
#   the 2,399,999-facet binary file against `admesh -c`, the 100,000-facet text file against
#   `assimp info FILE -r`, and the peak memory of the big load against 1.15 x 156 bytes/facet
#   (facet store plus mesh buffers).
# Usage: bench/compare.sh [BUILD_DIR]   (default: build; stl_probe and gen_stl are built there)
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build}
export DEBIAN_FRONTEND=noninteractive

missing=()
for pkg in admesh assimp-utils hyperfine time; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" stl_probe gen_stl
probe=$(realpath "$build/bench/probe/stl_probe")
gen=$(realpath "$build/bench/tools/gen_stl")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
big_n=2399999
"$gen" binary "$big_n" "$work/big.stl"
"$gen" text 100000 "$work/text100k.stl"
cd "$work"
export QT_QPA_PLATFORM=offscreen

echo "== binary, $big_n facets ($(stat -c %s big.stl) bytes)"
hyperfine --warmup 2 --runs 15 --export-markdown big.md "$probe big.stl" "admesh -c big.stl"

echo "== text, 100000 facets ($(stat -c %s text100k.stl) bytes)"
hyperfine --warmup 2 --runs 15 --export-markdown text.md "$probe text100k.stl" \
  "assimp info text100k.stl -r"

echo "== peak memory of the big load"
/usr/bin/time -v "$probe" big.stl 2> time.txt > /dev/null
rss_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
budget_kb=$(( big_n * 156 * 115 / 100 / 1024 ))
echo "peak RSS ${rss_kb} KiB; budget 1.15 x 156 B x ${big_n} = ${budget_kb} KiB" \
     "($(( rss_kb * 100 / budget_kb ))% of it)"

echo
cat big.md text.md
