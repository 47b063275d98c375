#!/usr/bin/env bash
# windows-test.sh [i686|x86_64]: cross-builds the system for Windows with mingw-w64 and checks it
# under Wine, headless, in a Wine prefix of its own:
#  - the platform-independent tests (frame, codec, component objects) through ctest;
#  - the component server registered with regsvr32, and the program printing what the Linux
#    build prints (line ends aside: the Windows C runtime writes "\r\n" to a text-mode stdout);
#  - the platform's constants and type widths equal to our own API's, for the same pointer width;
#  - interchange both ways: files our engine writes read through Wine's structured storage, and
#    files written through it read, modified and handed back by our engine.
# The Linux side is built for the same pointer width (-m32 for i686). Build trees:
# $MORVANITE_TEST_BUILD/windows-<arch> and windows-<arch>-linux (default build/); JOBS=n.
# Needs what scripts/windows-deps.sh installs. Exit code 0 when every check passed.
set -euo pipefail

arch=${1:-i686}
case $arch in
  i686) wine_arch=win32 reg_view=() linux_toolchain=(--toolchain cmake/toolchains/linux-i686.cmake) ;;
  # A 64-bit server registers in the registry's 64-bit view; reg.exe may be the 32-bit one.
  x86_64) wine_arch=win64 reg_view=(/reg:64) linux_toolchain=() ;;
  *)
    echo "usage: $0 [i686|x86_64]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
builds=${MORVANITE_TEST_BUILD:-$root/build}
jobs=${JOBS:-$(nproc)}
win=$builds/windows-$arch
linux=$builds/windows-$arch-linux
work=$win/checks
python=/usr/bin/python3 # Debian's, which has olefile
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

started=$SECONDS
step() { printf '\n== %s (%ds)\n' "$1" $((SECONDS - started)); }

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok   $1"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL $1"
}
# check NAME FILE1 FILE2: the two files are equal; shows the start of the difference if not.
check_same() {
  if cmp -s "$2" "$3"; then
    pass "$1"
  else
    fail "$1"
    diff "$2" "$3" | head -n 20 || true
  fi
}

step "build for Windows ($arch)"
cd "$root"
cmake -S . -B "$win" "${generator[@]}" --toolchain "cmake/toolchains/mingw-$arch.cmake" \
  -DMORVANITE_WERROR=ON >/dev/null
cmake --build "$win" -j "$jobs"

step "build the Linux side for the same pointer width"
cmake -S . -B "$linux" "${generator[@]}" "${linux_toolchain[@]}" -DMORVANITE_WERROR=ON >/dev/null
cmake --build "$linux" -j "$jobs" --target morvanite morvanite_component interchange api_values conformance

step "start a Wine prefix"
export WINEPREFIX=$win/wineprefix WINEARCH=$wine_arch WINEDEBUG=-all
# No runtime installers (they would ask through a window), no display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The prefix's own server only, so nothing of it outlives the run.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
rm -rf "$WINEPREFIX" "$work"
mkdir -p "$work"
wineboot -i
wineserver -w
# Wine's name for a path of this machine.
winpath() { winepath -w "$1" 2>/dev/null; }

step "tests under Wine"
# Wine's 32-bit process teardown now and then faults after a test has passed and printed its
# result (about once in twenty runs, in codec tests that do nothing at exit): a test that failed
# runs once more, and the step fails only if it fails again.
if ctest --test-dir "$win" -j "$jobs" --output-on-failure --timeout 600; then
  pass "ctest under Wine"
elif ctest --test-dir "$win" --rerun-failed --output-on-failure --timeout 600; then
  pass "ctest under Wine (a failed test passed when run again)"
else
  fail "ctest under Wine"
fi

step "component server registration"
dll=$(winpath "$win/component/morvanite_component.dll")
classes=("{F9EA22E3-D21F-498B-9101-FA20008C3568}" "{E941264F-C103-4CC6-97BA-E373434359E1}")
if wine regsvr32 /s "$dll"; then
  pass "regsvr32 registers the server"
else
  fail "regsvr32 registers the server"
fi
for clsid in "${classes[@]}"; do
  key="HKCR\\CLSID\\$clsid\\InprocServer32"
  entry=$(wine reg query "$key" /s "${reg_view[@]}" 2>/dev/null | tr -d '\r' || true)
  if grep -qF "REG_SZ    $dll" <<<"$entry" && grep -q "ThreadingModel    REG_SZ    Apartment" <<<"$entry"
  then
    pass "$clsid registered as an in-process server of $dll"
  else
    fail "$clsid registered as an in-process server of $dll"
    printf '%s\n' "$entry"
  fi
done

step "the program"
mkdir -p "$WINEPREFIX/drive_c/work/source/quelvarn"
rm -f "$WINEPREFIX/drive_c/work/source/quelvarn/test.stg"
(cd "$work" && wine "$(winpath "$win/app/morvanite.exe")") >"$work/windows-program.txt"
program_prefix=$work/linux-prefix
mkdir -p "$program_prefix/drive_c/work/source/quelvarn"
cp "$linux/prefix/classes" "$program_prefix/classes"
MORVANITE_PREFIX=$program_prefix "$linux/app/morvanite" >"$work/linux-program.txt"
sed 's/$/\r/' "$work/linux-program.txt" >"$work/linux-program-crlf.txt"
# Both files of the program, for the interchange checks below.
files=$WINEPREFIX/drive_c/interchange
mkdir -p "$files"
cp "$program_prefix/drive_c/work/source/quelvarn/test.stg" "$files/ours-program.stg"
cp "$WINEPREFIX/drive_c/work/source/quelvarn/test.stg" "$files/wine-program.stg"
check_same "the program prints what the Linux build prints" \
  "$work/linux-program-crlf.txt" "$work/windows-program.txt"
if [[ $(grep -c "Hello there!" "$work/windows-program.txt") == 2 ]]; then
  pass "both round trips print the text under Wine"
else
  fail "both round trips print the text under Wine"
fi

wine regsvr32 /s /u "$dll" || true
if wine reg query "HKCR\\CLSID\\${classes[0]}" "${reg_view[@]}" >/dev/null 2>&1 ||
  wine reg query "HKCR\\CLSID\\${classes[1]}" "${reg_view[@]}" >/dev/null 2>&1; then
  fail "regsvr32 /u removes both classes"
else
  pass "regsvr32 /u removes both classes"
fi
# Without registrations the component half prints nothing, on both platforms alike.
(cd "$work" && wine "$(winpath "$win/app/morvanite.exe")") >"$work/windows-unregistered.txt"
rm "$program_prefix/classes"
MORVANITE_PREFIX=$program_prefix "$linux/app/morvanite" | sed 's/$/\r/' >"$work/linux-unregistered.txt"
check_same "unregistered, the program prints what the Linux build prints without classes" \
  "$work/linux-unregistered.txt" "$work/windows-unregistered.txt"

step "platform values"
wine "$(winpath "$win/tests/windows/api_values.exe")" | tr -d '\r' >"$work/windows-api.txt"
"$linux/tests/windows/api_values" >"$work/linux-api.txt"
check_same "constants, identifiers and type widths equal the Windows headers'" \
  "$work/windows-api.txt" "$work/linux-api.txt"

# Interchange files live in the prefix's C: drive, where both sides reach them.
ours() { "$linux/tests/windows/interchange" "$@"; }
theirs() {
  local args=("$@")
  args[-1]="C:\\interchange\\$(basename "${args[-1]}")"
  wine "$(winpath "$win/tests/windows/interchange.exe")" "${args[@]}" | tr -d '\r'
}
# dumps NAME FILE: the tree as our engine, Wine and olefile read it, each in FILE.<reader>; all
# three must agree and no element may fail to read.
dumps() {
  local name=$1 file=$2
  ours dump "$file" >"$file.ours" || true
  theirs dump "$file" >"$file.wine" || true
  "$python" "$root/tests/windows/olefile_dump.py" "$file" >"$file.olefile" || true
  if [[ -s $file.wine ]] && ! grep -q "error=" "$file.wine" "$file.ours"; then
    check_same "$name: our engine reads what Wine reads" "$file.wine" "$file.ours"
  else
    fail "$name: every element reads back"
  fi
  check_same "$name: olefile reads what Wine reads" "$file.wine" "$file.olefile"
}

step "interchange: files our engine writes, read through Wine"
# The two round trips store the same text in the same compressed format.
same_streams() {
  local sizes
  sizes=$(awk '$2 == "/kelpdata" || $2 == "/com_stream" { print $3, $4 }' "$2")
  if [[ $(wc -l <<<"$sizes") == 2 && $(uniq <<<"$sizes" | wc -l) == 1 && $sizes != *size=0* ]]
  then
    pass "$1: kelpdata and com_stream hold the same bytes"
  else
    fail "$1: kelpdata and com_stream hold the same bytes"
  fi
}
dumps "ours/program" "$files/ours-program.stg"
same_streams "ours/program" "$files/ours-program.stg.wine"
scenarios=(many large nested cutoff)
for scenario in "${scenarios[@]}"; do
  ours write "$scenario" "$files/ours-$scenario.stg"
  dumps "ours/$scenario" "$files/ours-$scenario.stg"
done

step "interchange: files Wine writes, read and modified by our engine"
# Each file is modified once by our engine and once through Wine, in the same way: the two results
# must be equal trees, and everything the change did not touch must be as Wine first wrote it.
modify_both() {
  local name=$1 original=$2
  local mine=$files/mod-ours-$name.stg wines=$files/mod-wine-$name.stg
  cp "$original" "$mine"
  cp "$original" "$wines"
  if ours modify "$mine" >"$mine.touched" && theirs modify "$wines" >"$wines.touched"; then
    pass "wine/$name: modified by our engine"
  else
    fail "wine/$name: modified by our engine"
  fi
  dumps "wine/$name modified by us" "$mine"
  theirs dump "$wines" >"$wines.wine" || true
  check_same "wine/$name: our change is Wine's change" "$wines.wine" "$mine.wine"
  check_same "wine/$name: we touch what Wine touches" "$wines.touched" "$mine.touched"
  if "$python" "$root/tests/windows/untouched.py" "$original.wine" "$mine.wine" "$mine.touched"
  then
    pass "wine/$name: untouched elements are as Wine wrote them"
  else
    fail "wine/$name: untouched elements are as Wine wrote them"
  fi
}
dumps "wine/program" "$files/wine-program.stg"
same_streams "wine/program" "$files/wine-program.stg.ours"
modify_both program "$files/wine-program.stg"
for scenario in "${scenarios[@]}"; do
  theirs write "$scenario" "$files/wine-$scenario.stg"
  dumps "wine/$scenario" "$files/wine-$scenario.stg"
  modify_both "$scenario" "$files/wine-$scenario.stg"
done

step "conformance: the system's answers, call for call"
# Wine must still give the answers recorded in tests/windows/conformance/expected (recorded with
# record.sh there), and our engine, built for the same pointer width, must give them too.
conformance=$root/tests/windows/conformance
mkdir -p "$WINEPREFIX/drive_c/conformance" "$work/conformance-cwd"
for expected in "$conformance"/expected/*.txt; do
  topic=$(basename "$expected" .txt)
  rm -rf "${WINEPREFIX:?}/drive_c/conformance"/* "$work/conformance-cwd"/*
  (cd "$work/conformance-cwd" &&
    wine "$(winpath "$win/tests/windows/conformance/conformance.exe")" 'C:\conformance' "$topic") |
    tr -d '\r' >"$work/conformance-$topic.txt" || true
  check_same "conformance/$topic: Wine answers as recorded" "$expected" "$work/conformance-$topic.txt"
  if bash "$conformance/check.sh" "$linux/tests/windows/conformance/conformance" \
    "$conformance/expected" "$topic" >"$work/conformance-$topic-ours.diff" 2>&1; then
    pass "conformance/$topic: our engine answers as the system does"
  else
    fail "conformance/$topic: our engine answers as the system does"
    head -n 20 "$work/conformance-$topic-ours.diff"
  fi
done

step "done: windows-test $arch"
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
