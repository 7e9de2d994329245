#!/usr/bin/env bash
# run.sh [Quorlan|Pellory]: installs what is missing, builds, and starts an edition
# (the dialog edition Quorlan when none is named).
set -euo pipefail
cd "$(dirname "$0")/.."
edition=${1:-Quorlan}
case "$edition" in
  Quorlan|quorlan) edition=Quorlan ;;
  Pellory|pellory) edition=Pellory ;;
  *) echo "usage: scripts/run.sh [Quorlan|Pellory]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "$edition is a desktop program and needs a display: no DISPLAY or WAYLAND_DISPLAY is set." >&2
  echo "Run it from a desktop session, or under a virtual one: xvfb-run bash scripts/run.sh $edition" >&2
  exit 1
fi
exec "build/$(tr '[:upper:]' '[:lower:]' <<<"$edition")/$edition"
