#!/usr/bin/env bash
# The Windows check: korund.dll registered in a Wine prefix, driven by Wine's own script host
# (tests/windows/suite.vbs) against the virtual register running natively, whose
# pseudo-terminal is linked in as a COM port of the prefix; then unregistered without a trace.
#
# Usage: tests/windows/run.sh <windows build dir> <native build dir>
# Prints every line of the suite, then "windows: N passed, M failed"; exits non-zero on any
# failure.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
winBuild="$(cd "$1" && pwd)"
nativeBuild="$(cd "$2" && pwd)"
dll="$winBuild/korund.dll"
keepAlive="$winBuild/keep_alive.exe"
client="$winBuild/com_client.exe"
emulator="$nativeBuild/emulator/korund-emulator"
comNumber=7
classKey='{5E3A9C12-7B41-4D0F-9E26-A18C4F7B2D90}'
progID='tarnEq.KorundONLINE'

for f in "$dll" "$keepAlive" "$client" "$emulator"; do
  [ -e "$f" ] || { echo "windows: missing $f" >&2; exit 2; }
done
for tool in wine wineboot wineserver iconv; do
  command -v "$tool" >/dev/null || { echo "windows: $tool is not installed" >&2; exit 2; }
done

export WINEPREFIX="$winBuild/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

work="$(mktemp -d "${TMPDIR:-/tmp}/korund-windows.XXXXXX")"
emulatorPid=""
keepAlivePid=""
passed=0
failed=0

pass() { passed=$((passed + 1)); echo "PASS $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }

cleanup() {
  # Wine lets go of the pseudo-terminal before the register closes it.
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  if [ -n "$keepAlivePid" ]; then kill "$keepAlivePid" 2>/dev/null; wait "$keepAlivePid" 2>/dev/null; fi
  if [ -n "$emulatorPid" ]; then kill "$emulatorPid" 2>/dev/null; wait "$emulatorPid" 2>/dev/null; fi
  rm -f "$WINEPREFIX/dosdevices/com$comNumber"
  [ -n "${KORUND_KEEP_WORK:-}" ] && echo "windows: work folder kept: $work" || rm -rf "$work"
}
trap cleanup EXIT

# Russian locale for Wine's code pages: scripts are read as 1251, the console writes 866.
# Wine's own complaints go to a log that is shown when the check fails.
w() { LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 wine "$@" 2>>"$work/wine.log"; }

start=$(date +%s)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows: making the Wine prefix $WINEPREFIX"
  wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 2; }
  wineserver -w
fi

# A windowed process keeps the prefix's desktop up for the whole run.
w "$keepAlive" >/dev/null 2>&1 &
keepAlivePid=$!

# The virtual register, natively, with its pseudo-terminal as COM7 of the prefix.
"$emulator" --data "$work/register" --devices "$work/devices" --ready-file "$work/ready" \
  >"$work/emulator.log" 2>&1 &
emulatorPid=$!
for _ in $(seq 1 200); do
  [ -s "$work/ready" ] && break
  kill -0 "$emulatorPid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/ready" ]; then
  cat "$work/emulator.log"
  echo "windows: the virtual register did not start" >&2
  exit 2
fi
pty="$(awk '{print $2}' "$work/ready")"
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$comNumber"

winDll="$(w winepath -w "$dll" 2>/dev/null | tr -d '\r')"
winWork="$(w winepath -w "$work" 2>/dev/null | tr -d '\r')"

keyCount() { # root, key -> prints 1 when the key exists
  w reg query "$1\\Software\\Classes\\$2" >/dev/null 2>&1 && echo 1 || echo 0
}

# Registration for the machine.
if w regsvr32 /s "$winDll"; then pass "regsvr32"; else fail "regsvr32 (exit $?)"; fi
module="$(w reg query "HKLM\\Software\\Classes\\CLSID\\$classKey\\InprocServer32" /ve 2>/dev/null | tr -d '\r' | awk -F'REG_SZ' 'NF>1{gsub(/^[ \t]+/,"",$2); print $2}')"
if [ "$module" = "$winDll" ]; then pass "InprocServer32 is $module"; else fail "InprocServer32 is '$module'"; fi
if w reg query "HKLM\\Software\\Classes\\CLSID\\$classKey\\InprocServer32" /v ThreadingModel 2>/dev/null | grep -q Apartment; then
  pass "ThreadingModel Apartment"
else
  fail "ThreadingModel"
fi
clsid="$(w reg query "HKLM\\Software\\Classes\\$progID\\Clsid" /ve 2>/dev/null | tr -d '\r' | grep -o '{[^}]*}')"
if [ "$clsid" = "$classKey" ]; then pass "ProgID names the class"; else fail "ProgID names '$clsid'"; fi

# The suite, in the script host's code page.
mkdir -p "$work/folder"
rm -rf "$WINEPREFIX/drive_c/ProgramData/korund"
iconv -f UTF-8 -t CP1251 "$here/suite.vbs" >"$work/suite.vbs"
w cscript //nologo "$winWork\\suite.vbs" "$comNumber" "$winWork\\folder" |
  iconv -f CP866 -t UTF-8 | tr -d '\r' >"$work/suite.out"
cat "$work/suite.out"

# Every line the suite must print.
while IFS= read -r line; do
  [ -z "$line" ] && continue
  case "$line" in '#'*) continue ;; esac
  expected="${line#*|}"
  if grep -qxF -- "$expected" "$work/suite.out"; then pass "$expected"; else fail "missing: $expected"; fi
done <"$here/expected.txt"
if grep -q '^FAIL ' "$work/suite.out"; then fail "the suite reported failures"; fi
if grep -qx 'suite done 0' "$work/suite.out"; then pass "suite done"; else fail "the suite did not finish cleanly"; fi
# The two template documents on the register's paper tape: template 0 (the built-in XML) and
# the copy uploaded as template 7, each with its own cashier.
tape="$work/register/tape.txt"
for cashier in "Петров П.П." "Сидоров С.С."; do
  if [ -f "$tape" ] && grep -q "Кассир: *$cashier" "$tape" && grep -q "Хлеб" "$tape"; then
    pass "template document printed for $cashier"
  else
    fail "no template document for $cashier on the tape"
  fi
done
echo "windows: template 0 as printed:"
[ -f "$tape" ] && grep -B2 -A8 "Кассир: *Петров П.П." "$tape" | sed 's/^/  /'
# The debug log the suite switched on: in the device's folder, or the machine's common one.
logs="$(find "$work/folder" "$WINEPREFIX/drive_c/ProgramData/korund" -name 'Debug_*.log' 2>/dev/null)"
if [ -n "$logs" ] && grep -q '> PrintReceipt' $logs; then
  pass "debug log written ($(echo "$logs" | sed "s|$work|<work>|;s|$WINEPREFIX|<prefix>|" | head -1))"
else
  fail "no debug log with the receipt"
fi
for section in device fiscal; do
  if grep -qx "section $section: run" "$work/suite.out"; then pass "section $section ran"; else fail "section $section did not run"; fi
done

# References of a fixed kind and the error object, from a compiled client.
w "$client" "$comNumber" | tr -d '\r' >"$work/client.out"
cat "$work/client.out"
if grep -q '^FAIL ' "$work/client.out"; then fail "the compiled client reported failures"; fi
if grep -qx 'client done 0' "$work/client.out"; then pass "client done"; else fail "the compiled client did not finish cleanly"; fi
# The client's call with an argument of an unsupported kind left its EXCEPTION line.
logs="$(find "$work/folder" "$WINEPREFIX/drive_c/ProgramData/korund" -name 'Debug_*.log' 2>/dev/null)"
if [ -n "$logs" ] && grep -qF "$(printf 'EXCEPTION: \tEVariantError: Тип значения 36 не поддерживается')" $logs; then
  pass "debug log: EXCEPTION line of the unsupported argument"
else
  fail "no EXCEPTION line of the unsupported argument in the debug log"
fi

# Unregistration leaves no key of the class.
if w regsvr32 /s /u "$winDll"; then pass "regsvr32 /u"; else fail "regsvr32 /u (exit $?)"; fi
for key in "CLSID\\$classKey" "$progID"; do
  if [ "$(keyCount HKLM "$key")" = 0 ]; then pass "no key $key"; else fail "key $key left behind"; fi
done

# The same for the current user through DllInstall.
w regsvr32 /s /n /i:user "$winDll"
if [ "$(keyCount HKCU "$progID")" = 1 ] && [ "$(keyCount HKLM "$progID")" = 0 ]; then
  pass "DllInstall user registers for the user only"
else
  fail "DllInstall user"
fi
w regsvr32 /s /u /n /i:user "$winDll"
if [ "$(keyCount HKCU "CLSID\\$classKey")" = 0 ] && [ "$(keyCount HKCU "$progID")" = 0 ]; then
  pass "DllInstall user uninstall leaves no key"
else
  fail "DllInstall user uninstall left a key"
fi

if [ "$failed" -ne 0 ]; then
  echo "windows: the register's output:"; cat "$work/emulator.log"
  echo "windows: Wine's messages:"; grep -v wine32 "$work/wine.log" | grep -v 'multiarch\|dpkg --add\|apt-get install' | tail -40
fi
echo "windows: check took $(($(date +%s) - start)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
