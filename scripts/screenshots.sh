#!/usr/bin/env bash
# Writes pictures of every tab of the settings window and every page of the service window
# into <build dir>/screenshots (default build dir: build), and of the status page of `korund serve`.
set -euo pipefail
build_dir="${1:-build}"
cd "$(dirname "$0")/.."
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" -j 2 --target screenshots
# And the status page of `korund serve` at a desktop and a phone width.
scripts/status_page_screenshots.sh "$build_dir"
