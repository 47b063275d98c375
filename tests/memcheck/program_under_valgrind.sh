#!/usr/bin/env bash
# Runs the program under valgrind's memcheck in a fresh prefix with the component server
# registered, so both round trips run: any memory error or leak fails the test.
set -euo pipefail
program=$1 server=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
mkdir -p "$prefix/drive_c/work/source/quelvarn"
printf '{F9EA22E3-D21F-498B-9101-FA20008C3568} %s\n{E941264F-C103-4CC6-97BA-E373434359E1} %s\n' \
  "$server" "$server" > "$prefix/classes"
MORVANITE_PREFIX=$prefix valgrind --quiet --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect,possible "$program" > "$prefix/out"
# Both halves ran: the sample's first line appears once per round trip.
test "$(grep -c '^Hello there!$' "$prefix/out")" -eq 2
