#!/usr/bin/env bash
# Writes pictures of every tab of the settings window and every page of the service window
# into <build dir>/screenshots (default build dir: build).
set -euo pipefail
build_dir="${1:-build}"
cd "$(dirname "$0")/.."
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" -j 2 --target screenshots
