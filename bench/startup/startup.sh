#!/usr/bin/env bash
# Start-up of the `korund` program: wall time and peak RSS of `korund call GetDeviceInfo`, a call
# that creates the driver object and answers without a register. Run it on a quiet machine:
#   bench/startup/startup.sh [KORUND_PROGRAM] [RUNS]
# The first run (which registers the driver for the user of a fresh home) is not counted.
set -euo pipefail

program=${1:-build/cli/korund}
runs=${2:-30}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# Wall time in seconds (taken around /usr/bin/time, which adds about a millisecond) and the
# peak RSS in kB of one call.
run_once() {
  local start=$EPOCHREALTIME
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    /usr/bin/time -f '%M' -o "$home/time" "$program" call GetDeviceInfo >/dev/null
  local end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(cat "$home/time")"
}

run_once >/dev/null
for ((i = 0; i < runs; i++)); do run_once; done | sort -n | awk -v runs="$runs" '
  { wall[NR] = $1; if ($2 > rss) rss = $2; rsssum += $2 }
  END {
    printf "runs %d: wall median %.1f ms (min %.1f, max %.1f); peak RSS max %.1f MB, mean %.1f MB\n",
           runs, wall[int((runs + 1) / 2)] * 1000, wall[1] * 1000, wall[runs] * 1000, rss / 1024, rsssum / runs / 1024
  }'
