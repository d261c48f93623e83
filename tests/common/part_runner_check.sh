#!/usr/bin/env bash
# Runs tests/common/part_runner_check.cpp's program whole as one part and
# in two parts: each test runs alone in its own home, a failure and a
# crash are named and fail the part, a disabled test never runs.
set -u
program=$1
fail() { echo "part runner: $*" >&2; exit 1; }

out=$("$program" --part=0/1 2>&1); status=$?
[ "$status" = 1 ] || fail "a part with a failing test ended with $status"
echo "$out" | grep -qx '\[ PART 0/1 \] 5 tests, 2 failed' || fail "the verdict: $(echo "$out" | grep PART)"
echo "$out" | grep -qx '\[  FAILED  \] PartRunner.Fails failed' || fail "the failing test is not named"
echo "$out" | grep -qx '\[  FAILED  \] PartRunner.Crashes ended by signal 6' || fail "the crash is not named"
echo "$out" | grep -q 'OK \] PartRunner.LeavesAMarkAgain' || fail "a test saw another test's home"
echo "$out" | grep -q 'IsNeverRun' && fail "a disabled test ran"

# Every second test from the first: Passes, Crashes, LeavesAMarkAgain.
out=$("$program" --part=0/2 2>&1); status=$?
[ "$status" = 1 ] || fail "part 0/2 ended with $status"
echo "$out" | grep -qx '\[ PART 0/2 \] 3 tests, 1 failed' || fail "part 0/2: $(echo "$out" | grep PART)"
out=$("$program" --part=1/2 2>&1); status=$?
echo "$out" | grep -qx '\[ PART 1/2 \] 2 tests, 1 failed' || fail "part 1/2: $(echo "$out" | grep PART)"

"$program" --part=2/2 >/dev/null 2>&1 && fail "a part outside the count was taken"
exit 0
