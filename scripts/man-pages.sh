#!/usr/bin/env bash
# Makes the manual pages of `korund` and `korund-emulator` from the programs' own help with
# help2man: the program's help, a section for every subcommand of `korund` with its own help,
# and the hand-written sections in packaging/man/*.h2m. Writes NAME.1.gz into OUT_DIR.
# Usage: man-pages.sh KORUND KORUND_EMULATOR VERSION OUT_DIR
set -euo pipefail

# Run by their bare names, so the help shows "korund", not the build folder.
PATH="$(cd "$(dirname "$1")" && pwd):$(cd "$(dirname "$2")" && pwd):$PATH"
korund=$(basename "$1")
emulator=$(basename "$2")
version=$3
out=$4
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
# The programs run with a private home, so their help cannot touch the user's data folders; a
# sanitizer build must not fail on what the help leaves allocated at exit.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config"
export ASAN_OPTIONS=detect_leaks=0

# Help text as roff: kept as printed, with backslashes and leading dots made literal.
as_roff() {
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

# The subcommands a help text lists, in its order.
subcommands_of() {
  "$@" --help | awk '/^Subcommands:/ { list = 1; next } list && /^  [a-z]/ { print $1 }'
}
subcommands=$(subcommands_of "$korund")
[ -n "$subcommands" ] || { echo "man-pages: $korund --help lists no subcommands" >&2; exit 1; }

# One subsection per subcommand, and per subcommand of a subcommand.
subsection() {
  echo ".SS \"$*\""
  echo ".nf"
  "$@" --help | as_roff
  echo ".fi"
}

{
  cat "$here/packaging/man/korund.h2m"
  echo "[SUBCOMMANDS]"
  echo "Each subcommand has its own options; \\fBkorund\\fR \\fIsubcommand\\fR \\fB--help\\fR prints them."
  for sub in $subcommands; do
    subsection "$korund" "$sub"
    for inner in $(subcommands_of "$korund" "$sub"); do
      subsection "$korund" "$sub" "$inner"
    done
  done
} >"$tmp/korund.h2m"

COLUMNS=80 LC_ALL=C.UTF-8 help2man --locale=C.UTF-8 --no-info --no-discard-stderr --version-string="$version" \
  --name="command-line host of the Korund ONLINE fiscal register driver" \
  --include="$tmp/korund.h2m" --output="$tmp/korund.1" "$korund"
COLUMNS=80 LC_ALL=C.UTF-8 help2man --locale=C.UTF-8 --no-info --no-discard-stderr --version-string="$version" \
  --name="virtual Korund ONLINE register on a pseudo-terminal" \
  --include="$here/packaging/man/korund-emulator.h2m" --output="$tmp/korund-emulator.1" "$emulator"

for page in korund korund-emulator; do
  gzip -9n <"$tmp/$page.1" >"$out/$page.1.gz"
done
