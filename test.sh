#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest:
#   1. packages   2. build/ (tests, benchmarks)   3. unit and end-to-end tests
#   4. build-sanitize/ (clang, ASan + UBSan)      5. unit tests under the sanitizers
#   6. fuzz targets, CLIPVANE_FUZZ_SECONDS each (60 by default)
# Arguments go to each ctest run (e.g. ./test.sh -R Ini). Every phase runs
# even when an earlier one's tests failed, and the exit status reports them.
set -euo pipefail
cd "$(dirname "$0")"

# The tests seal themselves off from the machine's session bus too; this also
# covers the discovery runs of the unit test programs.
export DBUS_SESSION_BUS_ADDRESS=disabled:

failed=()
phase_number=0
# phase TITLE COMMAND...: runs one numbered phase, prints its time and
# returns its status.
phase() {
  local title=$1
  shift
  phase_number=$((phase_number + 1))
  local start=$SECONDS
  echo
  echo "==> [$phase_number/6] $title"
  if "$@"; then
    echo "==> [$phase_number/6] $title: done in $((SECONDS - start)) s"
  else
    echo "==> [$phase_number/6] $title: FAILED after $((SECONDS - start)) s"
    failed+=("$title")
    return 1
  fi
}

run_ctest() {
  local folder=$1
  shift
  (cd "$folder" && ctest --output-on-failure -j2 "$@")
}

# Nothing runs without the packages and the build.
phase "Packages" scripts/deps.sh all || exit 1
phase "Build (build/)" scripts/build.sh test || exit 1
phase "Unit and end-to-end tests" run_ctest build "$@" || true
if phase "Sanitizer build (build-sanitize/)" scripts/build.sh sanitize; then
  phase "Unit tests under ASan and UBSan" run_ctest build-sanitize -L unit "$@" || true
  phase "Fuzz targets (${CLIPVANE_FUZZ_SECONDS:-60} s each)" run_ctest build-sanitize -L fuzz "$@" || true
fi

echo
if [[ ${#failed[@]} -gt 0 ]]; then
  printf 'Failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "All phases passed in $SECONDS s."
