#!/usr/bin/env bash
# Whole-process comparison of `rq7-slice --supports` with `prusa-slicer --export-sla` and its
# default supports and pad, on the generated overhang shapes and the peer's torus: the same
# 100 mm screen of 2000 x 2000 pixels and 0.1 mm layers. For each model: the wall time of the
# export with supports, the support resin (the archive's usedMaterial with supports less
# without), and the held-layers check on both archives. Then the sums and the time ratio, and
# the time and peak memory of support generation for the 2,399,999-facet sphere. Last, a plate of
# a dozen models (the shapes twice over, the torus among them) on a 200 x 125 mm plate, each
# program arranging them itself: the wall and processor time of the whole export with supports.
# Usage: bench/supports/compare.sh [BUILD_DIR]   (default: build)
set -euo pipefail

cd "$(dirname "$0")/../.."
build=${1:-build}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" rq7-slice gen_stl held_check
slice=$(realpath "$build/src/app/rq7-slice")
gen=$(realpath "$build/bench/tools/gen_stl")
check=$(realpath "$build/bench/tools/held_check")
torus=$(dpkg -L prusa-slicer 2>/dev/null | grep '/shapes/torus.stl$' | head -n 1 || true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
models=(t mushroom arch ring slope45 slope20 sphere)
for m in "${models[@]}"; do "$gen" shape "$m" "$m.stl"; done
if [[ -n "$torus" ]]; then cp "$torus" torus.stl && models+=(torus); fi

common='printer_technology = SLA
display_width = 100
display_height = 100
display_pixels_x = 2000
display_pixels_y = 2000
display_orientation = landscape
display_mirror_x = 0
display_mirror_y = 0
layer_height = 0.1
initial_layer_height = 0.1'
printf '%s\nsupports_enable = 1\npad_enable = 1\n' "$common" > peer-sup.ini
printf '%s\nsupports_enable = 0\npad_enable = 0\n' "$common" > peer-bare.ini

used() { unzip -p "$1" config.ini | awk -F' = ' '/^usedMaterial/ {print $2}'; }
# Wall-clock seconds; the processor seconds (user and system) go to cpu.txt.
seconds() {
  /usr/bin/time -f '%e %U %S' -o t.txt "$@" > /dev/null 2>&1
  awk '{print $2 + $3}' t.txt > cpu.txt
  awk '{print $1}' t.txt
}
held() { { "$check" "$1" || true; } | tail -n 1 | sed 's/^[^:]*: //'; }

printf '%-9s %9s %9s %7s %7s %7s %9s %9s  %s | %s\n' model ours_s peer_s ratio ours_cpu \
  peer_cpu ours_ml peer_ml "ours: check" "peer: check"
tot_ours=0 tot_peer=0 res_ours=0 res_peer=0 cpu_ours=0 cpu_peer=0
for m in "${models[@]}"; do
  to=$(seconds "$slice" --supports -o "o-$m.sl1" "$m.stl")
  co=$(cat cpu.txt)
  tp=$(seconds prusa-slicer --export-sla --load peer-sup.ini -o "p-$m.sl1" "$m.stl")
  cp=$(cat cpu.txt)
  "$slice" -o "ob-$m.sl1" "$m.stl" > /dev/null 2>&1
  prusa-slicer --export-sla --load peer-bare.ini -o "pb-$m.sl1" "$m.stl" > /dev/null 2>&1
  ro=$(python3 -c "print(f'{$(used "o-$m.sl1") - $(used "ob-$m.sl1"):.3f}')")
  rp=$(python3 -c "print(f'{$(used "p-$m.sl1") - $(used "pb-$m.sl1"):.3f}')")
  printf '%-9s %9s %9s %7s %7s %7s %9s %9s  %s | %s\n' "$m" "$to" "$tp" \
    "$(python3 -c "print(f'{$to / $tp:.3f}')")" "$co" "$cp" "$ro" "$rp" "$(held "o-$m.sl1")" \
    "$(held "p-$m.sl1")"
  tot_ours=$(python3 -c "print($tot_ours + $to)"); tot_peer=$(python3 -c "print($tot_peer + $tp)")
  cpu_ours=$(python3 -c "print($cpu_ours + $co)"); cpu_peer=$(python3 -c "print($cpu_peer + $cp)")
  res_ours=$(python3 -c "print($res_ours + $ro)"); res_peer=$(python3 -c "print($res_peer + $rp)")
done
echo "sum: wall $tot_ours s vs $tot_peer s (ratio $(python3 -c "print(f'{$tot_ours / $tot_peer:.3f}')")), processor $cpu_ours s vs $cpu_peer s (ratio $(python3 -c "print(f'{$cpu_ours / $cpu_peer:.3f}')")), support resin $res_ours ml vs $res_peer ml"

echo "== a plate of a dozen models"
plate=(t mushroom arch ring slope45 slope20 sphere t mushroom arch ring slope45)
if [[ -n "$torus" ]]; then plate[11]=torus; fi
files=()
for k in "${!plate[@]}"; do cp "${plate[$k]}.stl" "plate$k.stl" && files+=("plate$k.stl"); done
sed -e 's/^display_width = .*/display_width = 200/' -e 's/^display_height = .*/display_height = 125/' \
  -e 's/^display_pixels_x = .*/display_pixels_x = 2000/' -e 's/^display_pixels_y = .*/display_pixels_y = 1250/' \
  peer-sup.ini > plate.ini
# Our profile takes only the printer's keys.
grep -v -E '^(printer_technology|supports_enable|pad_enable|initial_layer_height) ' plate.ini > ours-plate.ini
to=$(seconds "$slice" --profile ours-plate.ini --supports --arrange -o o-plate.sl1 "${files[@]}")
co=$(cat cpu.txt)
tp=$(seconds prusa-slicer --export-sla --load plate.ini -o p-plate.sl1 "${files[@]}")
cp=$(cat cpu.txt)
echo "plate: wall $to s vs $tp s (ratio $(python3 -c "print(f'{$to / $tp:.3f}')")), processor $co s vs $cp s (ratio $(python3 -c "print(f'{$co / $cp:.3f}')")); ours: $(held o-plate.sl1) | peer: $(held p-plate.sl1)"

echo "== support generation for the 2,399,999-facet sphere"
"$gen" binary 2399999 big.stl
/usr/bin/time -v "$slice" --supports --timings -o big.sl1 big.stl 2> big-time.txt | grep -E 'Supports'
echo "peak RSS $(awk -F': ' '/Maximum resident set size/ {print $2}' big-time.txt) KiB, wall $(awk -F': ' '/Elapsed/ {print $2}' big-time.txt)"
"$slice" --timings -o bigb.sl1 big.stl 2> /dev/null | grep -E 'Timings'
