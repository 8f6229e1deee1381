#!/usr/bin/env bash
# The main job: a shift on the built-in virtual register. Falls back to a smoke check of the
# library while the command-line program is not part of the build.
set -euo pipefail
build_dir=${1:-build}
if [ -x "$build_dir/cli/korund" ]; then
  exec "$build_dir/cli/korund" demo
fi
echo "korund: the command-line program is not built yet; running the library smoke check"
exec ctest --test-dir "$build_dir" -L core --output-on-failure
