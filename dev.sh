#!/usr/bin/env bash
# Set-up, build, run and test on Debian 12, as root (or with sudo rights for apt-get).
#   ./dev.sh run    install what is missing, build, start the application
#   ./dev.sh test   install what is missing, build, run every test (rendering ones under Xvfb)
#   ./dev.sh build  install what is missing and build
# BUILD_DIR (default build) and CMAKE_ARGS (extra cmake options) may be set in the environment.
set -euo pipefail

cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
xvfb_screen="-screen 0 1400x900x24"

packages=(
  build-essential g++ cmake ninja-build git pkg-config
  qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev
  libgtest-dev libbenchmark-dev
  libzip-dev zlib1g-dev libspng-dev libdeflate-dev libpng-dev lib3mf-dev libtinyobjloader-dev
  libpolyclipping-dev libtbb-dev libopenvdb-dev libboost-dev
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core locales-all
)

install_missing() {
  local missing=() pkg
  for pkg in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

configure() {
  # shellcheck disable=SC2086 # CMAKE_ARGS is a list of options
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-}
}

build_targets() {
  configure
  ninja -C "$build" "$@"
}

run_tests() {
  local status=0
  (cd "$build" && ctest -LE gl --no-tests=error --output-on-failure -j "$(nproc)") || status=1
  # Rendering tests need a real OpenGL context: Mesa's software renderer under Xvfb.
  (cd "$build" && xvfb-run -a -s "$xvfb_screen" ctest -L gl --no-tests=error --output-on-failure) || status=1
  return "$status"
}

run_app() {
  local app="$build/src/app/RQ7_prj"
  if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    exec "$app"
  fi
  echo "No display found: starting the application on a virtual screen (Xvfb)." >&2
  exec xvfb-run -a -s "$xvfb_screen" "$app"
}

case "${1:-}" in
  run) install_missing && build_targets RQ7_prj && run_app ;;
  test) install_missing && build_targets && run_tests ;;
  build) install_missing && build_targets ;;
  *)
    echo "usage: $0 run|test|build" >&2
    exit 2
    ;;
esac
