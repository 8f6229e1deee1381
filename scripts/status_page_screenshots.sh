#!/usr/bin/env bash
# Pictures of the status page of `korund serve` at a desktop and a phone width, with two
# devices: a virtual register after a few documents (its operator silent for five days) and a
# register that is not there. Writes <build dir>/screenshots/status-{desktop,phone}.png.
set -euo pipefail
build_dir="$(cd "${1:-build}" && pwd)"
cd "$(dirname "$0")/.."
cmake --build "$build_dir" -j 2 --target korund_program korund-emulator
korund="$build_dir/cli/korund"
emulator="$build_dir/emulator/korund-emulator"
out="$build_dir/screenshots"
mkdir -p "$out"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KORUND_DEVICES="$work/devices" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"

"$emulator" --port 1 --data "$work/register" --ready-file "$work/ready" --unsent-days 5 \
  >/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ready" ] && break; sleep 0.1; done

port=$((20000 + RANDOM % 20000))
cat >"$work/devices.json" <<'JSON'
{"devices": {"kassa-1": {"PortNumber": 1}, "kassa-2": {"PortNumber": 2}}}
JSON
"$korund" serve --listen "127.0.0.1:$port" --config "$work/devices.json" \
  --journal "$work/journal.db" >/dev/null 2>&1 &
pids+=($!)
base="http://127.0.0.1:$port"
for _ in $(seq 100); do curl -sf "$base/v1/health" >/dev/null && break; sleep 0.1; done

call() {
  curl -s "$base/v1/devices/kassa-1/calls" -H 'Content-Type: application/json' -d "$1" >/dev/null
}
call '{"method": "OpenDay", "in": ["1", "Кассир Иванова"]}'
receipt='{"method": "PrintReceipt", "in": [
  {"rows": [["Хлеб", null, "", 1, {"currency": "45.50"}, 2, "", {"currency": "0"},
             {"currency": "91"}, {"currency": "91"}, 1]]},
  {"rows": [[0, {"currency": "100"}, "", "Наличные"]]},
  [0, true, 0, {"currency": "0"}, {"currency": "0"}, "", "", "", 0, 0, 0, null, "Кассир Иванова"]]}'
call "$receipt"
call "$receipt"
call '{"method": "Encash", "in": [1, {"currency": "500"}]}'
call '{"method": "PrintText", "in": []}'

shoot() {
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --hide-scrollbars --user-data-dir="$work/browser-$1" --virtual-time-budget=3000 \
    --window-size="$2" --screenshot="$out/status-$1.png" "$base/" >/dev/null 2>&1
  echo "$out/status-$1.png"
}
shoot desktop 1280,1000
shoot phone 390,1500
