#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game; arguments go to it
# (for example --frames 600).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec build/src/halvorine "$@"
