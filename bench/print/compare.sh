#!/usr/bin/env bash
# Whole-process comparison of rq7-slice with `prusa-slicer --export-sla` on the generated
# 2,399,999-facet sphere: 0.05 mm layers, a 2000 x 2000 pixel screen of 100 x 100 mm, no
# supports, no pad. Times both side by side with hyperfine, then the peak memory of each with
# /usr/bin/time -v, and rq7-slice's own split into slicing, rasterising and encoding.
# Usage: bench/print/compare.sh [BUILD_DIR] [RUNS]   (default: build, 3)
set -euo pipefail

cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-3}
export DEBIAN_FRONTEND=noninteractive

missing=()
for pkg in prusa-slicer hyperfine time unzip; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" rq7-slice gen_stl
slice=$(realpath "$build/src/app/rq7-slice")
gen=$(realpath "$build/bench/tools/gen_stl")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
n=2399999
"$gen" binary "$n" sphere.stl
# The same screen and layers for the peer; its first layer as thick as the others.
cat > peer.ini <<'INI'
printer_technology = SLA
display_width = 100
display_height = 100
display_pixels_x = 2000
display_pixels_y = 2000
display_orientation = landscape
display_mirror_x = 0
display_mirror_y = 0
layer_height = 0.05
initial_layer_height = 0.05
supports_enable = 0
pad_enable = 0
INI
ours="$slice --layer-height 0.05 -o ours.sl1 sphere.stl"
peer="prusa-slicer --export-sla --load peer.ini -o peer.sl1 sphere.stl"

echo "== export of the $n-facet sphere, 0.05 mm layers, 2000 x 2000 pixels"
hyperfine --runs "$runs" --export-markdown times.md --export-json times.json "$ours" "$peer"

echo "== peak memory"
for who in ours peer; do
  /usr/bin/time -v ${!who} > /dev/null 2> "time-$who.txt"
  echo "$who: peak RSS $(awk -F': ' '/Maximum resident set size/ {print $2}' "time-$who.txt") KiB"
done

echo "== layers in each archive"
for f in ours.sl1 peer.sl1; do
  echo "$f: $(unzip -Z1 "$f" | grep -c '[0-9]\{5\}\.png$') layers, $(stat -c %s "$f") bytes"
done

echo "== rq7-slice's stages"
$slice --layer-height 0.05 --timings -o ours.sl1 sphere.stl 2> /dev/null

echo
cat times.md
python3 - <<'PY'
import json
r = {x["command"].split()[0].rsplit("/", 1)[-1]: x["mean"] for x in json.load(open("times.json"))["results"]}
print(f"rq7-slice / prusa-slicer time ratio: {r['rq7-slice'] / r['prusa-slicer']:.3f}")
PY
