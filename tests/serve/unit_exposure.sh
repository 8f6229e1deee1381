#!/bin/sh
# The service unit's exposure as systemd rates it: printed, and the test fails above 2.5.
set -eu
unit="$1"
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is missing: scripts/install-deps.sh installs it (package systemd)"
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$unit" "$tmp/korund-serve.service"
report=$(systemd-analyze security --offline=true --no-pager "$tmp/korund-serve.service" 2>&1) || true
score=$(printf '%s\n' "$report" |
  sed -n 's/.*Overall exposure level for korund-serve.service: \([0-9.]*\).*/\1/p')
if [ -z "$score" ]; then
  printf '%s\n' "$report"
  echo "systemd-analyze gave no exposure level"
  exit 1
fi
echo "korund-serve.service exposure: $score (at most 2.5)"
printf '%s\n' "$report" | grep '✗' || true
awk -v s="$score" 'BEGIN { exit !(s <= 2.5) }'
