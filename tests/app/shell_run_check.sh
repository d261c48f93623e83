#!/bin/bash
# Runs the program headless the way a user would start it, in settings and
# data folders of its own (the user's real ones are never touched):
#   frames    a paced run of N frames starts in order, ends in order and
#             leaves SafetyQuit at 0;
#   killed    a run killed mid-way leaves SafetyQuit at 1, and the next start
#             shows the notice before anything else (answered "exit", it
#             ends at once and leaves the log alone; answered "go on", the
#             run goes on and ends cleanly);
#   second    a second start while one runs makes no window of its own.
# The dialogs have no user here: HALVORINE_DIALOG_ANSWERS answers them.
set -u
program=$1
check=$2
frames=${3:-120}

home=$(mktemp -d "${TMPDIR:-/tmp}/halvorine_run.XXXXXX")
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
unset HALVORINE_DIALOG_ANSWERS
settings=$XDG_CONFIG_HOME/halvorine/settings.json
log=$XDG_DATA_HOME/halvorine/halvorine_1.log

fail() { echo "FAIL: $*" >&2; exit 1; }

# The DWORD of a value, or "none" (only the main section holds these names).
setting() {
  local value
  value=$(grep -A3 "\"$1\": {" "$settings" 2>/dev/null | grep '"dword"' | head -n 1 | tr -dc '0-9')
  echo "${value:-none}"
}

# The log file as UTF-8 text (it is UTF-16LE with a byte-order mark).
log_text() { iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null | tr -d '\r'; }

# The first line of the run's debugger output (its lines end in CR LF).
first_line() { head -n 1 "$home/stderr" | tr -d '\r'; }

# Each pattern must be found after the one before it.
in_order() {
  local text=$1; shift
  local rest=$text
  for pattern in "$@"; do
    case $rest in
      *"$pattern"*) rest=${rest#*"$pattern"} ;;
      *) fail "\"$pattern\" missing or out of order" ;;
    esac
  done
}

wait_for_log() {
  for _ in $(seq 1 200); do
    if log_text | grep -q "$1"; then return 0; fi
    sleep 0.05
  done
  fail "the run did not reach \"$1\""
}

case $check in
frames)
  "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $?"
  [ "$(setting SafetyQuit)" = 0 ] || fail "SafetyQuit is $(setting SafetyQuit) after a clean end"
  in_order "$(log_text)" "CoInitializeEx" "LoadSystemLibrary(d3d9.dll)" "[Information]" "Product:" "Start Time:" \
    "Execute Path:" "Write Path:" "Log Path:" "Locale" "RunModalDialog(144)" "[DirectSound]" "[Direct3D]" \
    "Display Driver Name:" "Back Buffer:" "AvailableTextureMem" "[Input]" "Mouse:" "Keyboard:"
  ;;
killed)
  "$program" --frames 100000000 2>/dev/null &
  wait_for_log "Keyboard:"
  [ "$(setting SafetyQuit)" = 1 ] || fail "SafetyQuit is not 1 while the game runs"
  kill -9 %1
  wait %1 2>/dev/null
  [ "$(setting SafetyQuit)" = 1 ] || fail "SafetyQuit is $(setting SafetyQuit) after a killed run"
  before=$(log_text)
  HALVORINE_DIALOG_ANSWERS=134=2 "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $?"
  [ "$(first_line)" = "RunModalDialog(134): answered without a user: 2" ] ||
    fail "the notice was not first: $(first_line)"
  [ "$(wc -l < "$home/stderr")" -eq 1 ] || fail "the run went on after the notice answered exit"
  # The notice's own line may follow, but the last run's log is still there.
  case $(log_text) in
    "$before"*) ;;
    *) fail "the log was replaced although the notice ended the run" ;;
  esac
  HALVORINE_DIALOG_ANSWERS=134=1 "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $?"
  [ "$(first_line)" = "RunModalDialog(134): answered without a user: 1" ] ||
    fail "the notice was not first: $(first_line)"
  [ "$(setting SafetyQuit)" = 0 ] || fail "SafetyQuit is $(setting SafetyQuit) after the clean run"
  ;;
second)
  "$program" --frames 100000000 2>/dev/null &
  wait_for_log "Keyboard:"
  "$program" --frames "$frames" 2>"$home/stderr" || fail "the second start failed: $?"
  grep -q "\[Direct3D\]" "$home/stderr" && fail "the second start made a window and a device"
  kill -0 %1 2>/dev/null || fail "the first instance did not survive the second start"
  kill -9 %1
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "ok: $check"
