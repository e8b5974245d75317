#!/usr/bin/env bash
# Whole-process comparison of the 3MF reader with `prusa-slicer --info` on the generated
# 2,399,999-facet sphere written as 3MF by the plate's writer.
# Usage: bench/model/compare3mf.sh [BUILD_DIR] [RUNS]   (model_info and gen_stl are built there)
set -euo pipefail

cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-5}
ninja -C "$build" model_info gen_stl
info=$(realpath "$build/bench/tools/model_info")
gen=$(realpath "$build/bench/tools/gen_stl")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" 3mf 2399999 "$work/big.3mf"
cd "$work"
echo "== 3MF, 2399999 facets ($(stat -c %s big.3mf) bytes)"
"$info" big.3mf
hyperfine --warmup 1 --runs "$runs" --export-markdown big3mf.md "$info big.3mf" \
  "prusa-slicer --info big.3mf"
cat big3mf.md
