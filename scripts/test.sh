#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# A failed test runs once more before it fails the run: the menus' start-up
# tests that read back what they drew now and then read a frame that does
# not show all they drew (about one run in thirty), a fault not found yet.
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" --timeout 600 --repeat until-pass:2
