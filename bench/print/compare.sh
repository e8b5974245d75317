#!/usr/bin/env bash
# Whole-process comparison of rq7-slice with `prusa-slicer --export-sla` on the generated
# 2,399,999-facet sphere, as generated (40 mm across) and scaled to 90 mm across so it fills
# the plate: 0.05 mm layers, a 2000 x 2000 pixel screen of 100 x 100 mm, no supports, no pad.
# Times both side by side with hyperfine, then the peak memory of each with /usr/bin/time -v,
# rq7-slice's own split into slicing, rasterising and encoding, and rq7-slice's peak memory on
# the plate-filling job with a 15120 x 6230 pixel screen, 1 and 2 threads.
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
"$gen" binary "$n" sphere40.stl
# The same facets scaled by 2.25 about the origin: 90 mm across, still standing on z = 0.
python3 - <<'PY'
import struct
data = bytearray(open("sphere40.stl", "rb").read())
(count,) = struct.unpack_from("<I", data, 80)
for k in range(count):
    at = 84 + 50 * k + 12
    struct.pack_into("<9f", data, at, *(v * 2.25 for v in struct.unpack_from("<9f", data, at)))
open("sphere90.stl", "wb").write(data)
PY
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
sed -e 's/^display_width = .*/display_width = 226.8/' -e 's/^display_height = .*/display_height = 93.45/' \
  -e 's/^display_pixels_x = .*/display_pixels_x = 15120/' \
  -e 's/^display_pixels_y = .*/display_pixels_y = 6230/' "$(dirname "$slice")/printers/rq7-default.ini" > 16k.ini

peak() {  # peak RSS in KiB of a command
  /usr/bin/time -v "$@" > /dev/null 2> time.txt
  awk -F': ' '/Maximum resident set size/ {print $2}' time.txt
}

for size in 40 90; do
  ours="$slice --layer-height 0.05 -o ours.sl1 sphere$size.stl"
  # The peer's arranging refuses the plate-filling model ("could not fit on the bed"): it is
  # centred on the screen instead, where ours places it too.
  centre=""
  [[ $size == 90 ]] && centre="--center 50,50"
  peer="prusa-slicer --export-sla --load peer.ini $centre -o peer.sl1 sphere$size.stl"

  echo "== export of the $n-facet sphere $size mm across, 0.05 mm layers, 2000 x 2000 pixels"
  hyperfine --runs "$runs" --export-markdown "times$size.md" --export-json "times$size.json" \
    "$ours" "$peer"

  echo "== peak memory"
  for who in ours peer; do
    echo "$who: peak RSS $(peak ${!who}) KiB"
  done

  echo "== layers in each archive"
  for f in ours.sl1 peer.sl1; do
    echo "$f: $(unzip -Z1 "$f" | grep -c '[0-9]\{5\}\.png$') layers, $(stat -c %s "$f") bytes"
  done

  echo "== rq7-slice's stages"
  $slice --layer-height 0.05 --timings -o ours.sl1 "sphere$size.stl" 2> /dev/null

  echo
  cat "times$size.md"
  SIZE=$size python3 - <<'PY'
import json, os
r = {x["command"].split()[0].rsplit("/", 1)[-1]: x["mean"]
     for x in json.load(open(f"times{os.environ['SIZE']}.json"))["results"]}
print(f"rq7-slice / prusa-slicer time ratio: {r['rq7-slice'] / r['prusa-slicer']:.3f}")
PY
done

echo "== rq7-slice's peak memory, the 90 mm sphere on a 15120 x 6230 pixel screen"
for threads in 1 2; do
  echo "$threads thread(s): peak RSS $(peak $slice --profile 16k.ini --threads $threads \
    --layer-height 0.05 -o ours.sl1 sphere90.stl) KiB"
done
