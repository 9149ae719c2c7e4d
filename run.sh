#!/usr/bin/env bash
# Installs what is missing, builds and starts Clipvane. Without a display it
# starts a virtual one (Xvfb) with a tray host first.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run
scripts/build.sh run

if [[ -z "${DISPLAY:-}" ]]; then
  echo "No display found: starting a virtual X server (Xvfb) on :99 with a tray host (trayer)."
  export DISPLAY=:99
  if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    export XDG_RUNTIME_DIR=$(mktemp -d)
  fi
  Xvfb :99 -screen 0 1920x1080x24 -nolisten tcp -noreset &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" "${tray_pid:-}" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 1
  trayer --edge top --align right --widthtype request --height 32 --SetDockType true --transparent false &
  tray_pid=$!
fi
exec_status=0
build/clipvane || exec_status=$?
exit "$exec_status"
