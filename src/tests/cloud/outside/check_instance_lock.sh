#!/bin/bash
# The single-instance lock seen from outside: the program started while the
# util-linux `flock` command holds cloud-profiles/client.lock, and while a
# first instance of the program runs, stops with the refusal on standard
# error; once the holder is gone, the program starts on the same file.
#   check_instance_lock.sh <corvantile-studio>
set -u
program=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_STATE_HOME=$work/state
unset DISPLAY WAYLAND_DISPLAY
refusal="Corvantile Studio est déjà ouvert, ou une mise à jour est en cours d’installation."
passed=0
failed=0
check() {  # what, condition...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

# Starts the program in the background; answers once it printed its address (or after 60 s).
start_program() {  # data dir, extra arguments...
  local data=$1
  shift
  # One output file per start: an earlier instance's address must not be taken for this one's.
  "$program" --serve --data-dir "$data" "$@" >"$data.first.out" 2>"$data.first.err" &
  pids+=($!)
  for _ in $(seq 600); do
    grep -q 'http://127.0.0.1:' "$data.first.out" && return 0
    sleep 0.1
  done
  return 1
}

refused() {  # data dir, extra arguments...
  local data=$1
  shift
  timeout 60 "$program" --serve --data-dir "$data" "$@" >"$work/second.out" 2>"$work/second.err"
  grep -qF "$refusal" "$work/second.err" && ! grep -q 'http://' "$work/second.out"
}

for mode in central local; do
  arguments=()
  [ "$mode" = local ] && arguments=(--legacy-migration)
  data=$work/$mode
  mkdir -p "$data/cloud-profiles"
  # -o: the lock stays with flock itself, not with the command it runs.
  flock -o "$data/cloud-profiles/client.lock" sleep 120 &
  holder=$!
  pids+=($holder)
  for _ in $(seq 100); do flock -n "$data/cloud-profiles/client.lock" true || break; sleep 0.05; done
  check "$mode: refused while flock holds client.lock" refused "$data" "${arguments[@]}"
  pkill -P "$holder"
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  check "$mode: starts once flock let go" start_program "$data" "${arguments[@]}"
  check "$mode: a second instance is refused" refused "$data" "${arguments[@]}"
  check "$mode: the first still holds the file" bash -c "! flock -n '$data/cloud-profiles/client.lock' true"
  kill -9 "${pids[-1]}"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
