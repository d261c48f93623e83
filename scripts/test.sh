#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
# Under CI each step's time is recorded (scripts/ci-times).
step() {
  if [ -n "${CI_TIMES:-}" ]; then bash scripts/ci-times run "$@"; else shift; "$@"; fi
}
step setup bash scripts/setup.sh
step build bash scripts/build.sh
step tests ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" --timeout 600
