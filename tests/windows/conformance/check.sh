#!/usr/bin/env bash
# check.sh CONFORMANCE EXPECTED_DIR TOPIC...: runs our conformance probes in a prefix of their own
# and compares each topic's lines with the system's, kept in EXPECTED_DIR/TOPIC.txt. Exit code 0
# when every topic prints what the system printed.
set -euo pipefail
program=$1 expected=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prefix/drive_c/conformance" "$work/cwd"
status=0
for topic in "$@"; do
  (cd "$work/cwd" && MORVANITE_PREFIX=$work/prefix "$program" 'C:\conformance' "$topic") \
    >"$work/$topic.txt"
  if ! diff -u "$expected/$topic.txt" "$work/$topic.txt"; then
    echo "conformance: $topic differs from the system's answers (- system, + ours)" >&2
    status=1
  fi
done
exit $status
