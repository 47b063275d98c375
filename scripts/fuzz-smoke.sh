#!/usr/bin/env bash
# fuzz-smoke.sh: a short run of every fuzz target, about a minute each (FUZZ_SECONDS=n to
# change), as part of the whole test run. See fuzz-campaign.sh for longer runs.
set -euo pipefail
exec "$(dirname "$0")/fuzz-campaign.sh" "${FUZZ_SECONDS:-60}"
