#!/usr/bin/env bash
# Checks the Debian packages `make package` built in BUILD_DIR: lintian finds no errors and no
# warnings; each package holds exactly the expected files; the driver's package depends on no Qt
# library and none of its programs or libraries needs one; the windows package depends on the
# driver of the same version; the driver's package unpacked into a temporary folder runs
# `korund demo` and registers and unregisters its class from there, its Prometheus rules load
# and its manual pages read; the maintainer scripts register the class through the driver's
# entry point and remove it again.
set -euo pipefail

build=${1:-build}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
main="$build/korund_${version}_${arch}.deb"
ui="$build/korund-ui_${version}_${arch}.deb"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "check-packages: $*" >&2
  failures=$((failures + 1))
}

for deb in "$main" "$ui"; do
  [ -f "$deb" ] || { echo "check-packages: $deb is missing (make package)" >&2; exit 1; }
done

echo "== lintian"
lintian --fail-on error,warning "$main" "$ui" || fail "lintian reports errors or warnings"

echo "== contents"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
private="./usr/lib/$multiarch/korund"
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
expect_files() {
  local deb=$1
  shift
  local expected
  expected=$(printf '%s\n' "$@" | sort)
  if [ "$(files_of "$deb")" != "$expected" ]; then
    fail "$(basename "$deb") holds other files than expected:"
    diff <(echo "$expected") <(files_of "$deb") >&2 || true
  fi
}
expect_files "$main" ./usr/bin/korund ./usr/bin/korund-emulator \
  "$private/libkorund.so.1" "$private/libkorund.so.1.0.0" \
  ./lib/systemd/system/korund-serve.service \
  ./usr/share/korund/prometheus/korund-alerts.yml ./usr/share/korund/prometheus/korund-rules.yml \
  ./usr/share/man/man1/korund.1.gz ./usr/share/man/man1/korund-emulator.1.gz \
  ./usr/share/doc/korund/README.md ./usr/share/doc/korund/changelog.gz \
  ./usr/share/doc/korund/copyright
expect_files "$ui" "$private/libkorund-ui.so" \
  ./usr/share/doc/korund-ui/changelog.gz ./usr/share/doc/korund-ui/copyright

echo "== dependencies"
main_depends=$(dpkg-deb -f "$main" Depends)
ui_depends=$(dpkg-deb -f "$ui" Depends)
echo "korund:    $main_depends"
echo "korund-ui: $ui_depends"
case "$main_depends" in *qt*) fail "the driver's package depends on Qt" ;; esac
case "$main_depends" in *libc6*) ;; *) fail "the driver's dependencies were not computed" ;; esac
case "$ui_depends" in *"korund (= $version)"*) ;; *) fail "korund-ui does not depend on korund (= $version)" ;; esac
case "$ui_depends" in *libqt6widgets6*) ;; *) fail "korund-ui does not depend on Qt Widgets" ;; esac

echo "== the driver's package unpacked"
dpkg-deb -x "$main" "$tmp/root"
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q '^ELF' && readelf -d "$file" | grep NEEDED | grep -q 'libQt'; then
    fail "${file#"$tmp/root"} needs a Qt library"
  fi
done < <(find "$tmp/root" -type f -print0)
[ -x "$tmp/root/lib/systemd/system/korund-serve.service" ] && fail "the service unit is executable"
grep -q '^ExecStart=/usr/bin/korund serve$' "$tmp/root/lib/systemd/system/korund-serve.service" ||
  fail "the service unit does not run korund serve"

rules="$tmp/root/usr/share/korund/prometheus"
promtool check rules "$rules/korund-alerts.yml" "$rules/korund-rules.yml" >/dev/null ||
  fail "the Prometheus rules in the package do not load"
for page in korund korund-emulator; do
  man -l "$tmp/root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^SYNOPSIS" ||
    fail "the manual page of $page does not read"
done

mkdir -p "$tmp/home"
run_korund() {
  HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
    KORUND_CLASSES_ROOT="$tmp/classes" KORUND_DEVICES="$tmp/home/devices" \
    "$tmp/root/usr/bin/korund" "$@"
}
if run_korund demo >"$tmp/demo.txt" 2>"$tmp/demo.err"; then
  grep -q 'ФН' "$tmp/demo.txt" || fail "korund demo printed no paper tape"
  echo "korund demo: $(wc -l <"$tmp/demo.txt") lines of tape"
else
  fail "korund demo failed: $(cat "$tmp/demo.err")"
fi
run_korund register >/dev/null || fail "korund register failed"
registered=$(cat "$tmp/classes/CLSID/"*/InprocServer32/@ 2>/dev/null || true)
[ "$(readlink -f "$registered")" = "$(readlink -f "$tmp/root${private#.}/libkorund.so.1")" ] ||
  fail "the class was registered as '$registered'"
run_korund unregister || fail "korund unregister failed"
[ -z "$(find "$tmp/classes" -type f)" ] || fail "unregistering left keys behind"

echo "== maintainer scripts"
dpkg-deb -e "$main" "$tmp/control"
grep -q '^  korund register' "$tmp/control/postinst" || fail "postinst does not register the class"
grep -q '^  korund unregister' "$tmp/control/prerm" || fail "prerm does not unregister the class"
grep -q 'tarnEq.KorundONLINE' "$tmp/control/postrm" || fail "postrm does not purge the class"
for script in postinst prerm postrm; do
  sh -n "$tmp/control/$script" || fail "$script is not a valid shell script"
done

ls -l "$main" "$ui" | awk '{ print $5, $9 }'
if [ "$failures" -gt 0 ]; then
  echo "check-packages: $failures failure(s)" >&2
  exit 1
fi
echo "check-packages: both packages are fine"
