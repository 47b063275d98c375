#!/usr/bin/env bash
# record.sh CONFORMANCE_EXE TOPIC...: runs the cross-built conformance probes under Wine and keeps
# each topic's lines in expected/TOPIC.txt, as the system's answers ours are held to. Runs in a
# Wine prefix of its own ($WINEPREFIX, default a temporary one; an existing prefix starts faster).
# Read a recorded file before committing it: where the stand-in departs from the system's
# documentation, the probe prints the documented value (Report::Documented).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
shift
own_prefix=
if [[ -z ${WINEPREFIX:-} ]]; then
  own_prefix=$(mktemp -d)
  export WINEPREFIX=$own_prefix
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [[ -n $own_prefix ]]; then rm -rf "$own_prefix"; fi
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
# The same directory our side runs in (check.sh), so that names the probes print agree.
work=$WINEPREFIX/drive_c/conformance
rm -rf "$work"
mkdir -p "$work"
cwd=$(mktemp -d)
windows_exe=$(winepath -w "$exe" 2>/dev/null)
for topic in "$@"; do
  rm -rf "${work:?}"/* "${cwd:?}"/*
  (cd "$cwd" && wine "$windows_exe" 'C:\conformance' "$topic") | tr -d '\r' \
    >"$here/expected/$topic.txt"
  echo "recorded expected/$topic.txt"
done
rm -rf "$work" "$cwd"
