#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given by BUILD_DIR),
# passing any further arguments to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
# clang compiles the tests in half the time g++ takes; CC and CXX choose
# another compiler when the folder is first configured.
if [ ! -f "$build_dir/build.ninja" ]; then
  CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build_dir" -G Ninja "$@"
fi
cmake --build "$build_dir" --parallel "$(nproc)"
