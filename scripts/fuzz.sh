#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs every one of them for a given time.
#
#   scripts/fuzz.sh [seconds per target (60)] [build folder (build-fuzz)] [targets at once (1)]
#
# At most two targets run at once: the machines have two cores.
# Every executable named fuzz_* in the fuzz build is run. Seeds come from the repository's
# tests/fuzz/<group>/corpus/<target>/ when that folder exists; new inputs go to
# <build folder>/corpus/<target>/, crashes to <build folder>/artifacts/. Exits non-zero when a
# target finds a crash, a hang or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${2:-build-fuzz}
jobs=${3:-1}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
[ "$jobs" -le 2 ] || jobs=2

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORUND_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DKORUND_BUILD_TESTS=OFF -DKORUND_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 2

mapfile -t targets < <(find "$build" -type f -perm -u+x -name 'fuzz_*' | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz_* targets in $build" >&2
  exit 1
fi

# One target; a finding leaves <build>/<name>.failed behind.
run_target() {
  local target=$1 name work seeds
  name=$(basename "$target")
  work="$build/corpus/$name"
  mkdir -p "$work" "$build/artifacts"
  local corpora=("$work")
  for seeds in tests/fuzz/*/corpus/"$name"; do
    [ -d "$seeds" ] && corpora+=("$seeds")
  done
  rm -f "$build/$name.failed"
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "${corpora[@]}" >"$build/$name.log" 2>&1; then
    touch "$build/$name.failed"
    tail -n 40 "$build/$name.log" >&2
  fi
  grep -E "^(Done|stat::number_of_executed_units)" "$build/$name.log" | sed "s/^/$name: /" || true
}

running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  name=$(basename "$target")
  [ -e "$build/$name.failed" ] && failed+=("$name")
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]} (see $build/artifacts/)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without findings"
