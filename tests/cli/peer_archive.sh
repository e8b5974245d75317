#!/bin/sh
# Makes the archive PrusaSlicer 2.5 writes for the same printer settings as one of our printer
# profiles: the same screen, layers, exposures and tilts, no supports and no pad, the model's
# box centred at the given plate point (millimetres from the plate's near left corner).
# Usage: peer_archive.sh PROFILE.ini CENTRE_X,CENTRE_Y OUT.sl1 MODEL.stl
set -eu
profile=$1 centre=$2 out=$3 model=$4
ini="$out.peer.ini"
{
  echo "printer_technology = SLA"
  echo "supports_enable = 0"
  echo "pad_enable = 0"
  # Our keys that the peer names otherwise; the rest share their names.
  awk -F' *= *' '
    /^[ \t]*[#;]/ || NF < 2 { next }
    $1 == "exposure" { print "exposure_time = " $2; next }
    $1 == "first_exposure" || $1 == "bottom_exposure" { print "initial_exposure_time = " $2; next }
    $1 == "bottom_layers" { print "faded_layers = " $2; next }
    $1 == "layer_height" { print "layer_height = " $2; print "initial_layer_height = " $2; next }
    $1 ~ /^(display_|faded_layers|fast_tilt_time|slow_tilt_time|area_fill)/ { print $1 " = " $2 }
  ' "$profile"
} > "$ini"
prusa-slicer --export-sla --dont-arrange --center "$centre" --load "$ini" -o "$out" "$model" \
  > "$out.log" 2>&1 || { cat "$out.log" >&2; exit 1; }
rm -f "$ini" "$out.log"
