# Sourced by the windowed tests and scripts/screenshot: a virtual X display
# of the caller's own, and scan_window.exe run on it under Wine. The caller
# sets WINEPREFIX and calls display_start WORK_FOLDER first; display_end,
# which the EXIT trap runs, ends whatever was started, each by its own id.

xvfb_pid=""
program_pid=""
display_work=""

display_end() {
  # The program, then this prefix's wineserver and its programs (which still
  # talk to the display), then the display.
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
  fi
  wineserver -w 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=""
}

# Xvfb picks a free display number and writes it to the given descriptor
# once it accepts clients.
display_start() {
  display_work=$1
  export WINEDEBUG=-all
  trap display_end EXIT
  trap 'exit 1' INT TERM HUP
  mkfifo "$display_work/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -br -nolisten tcp 3>"$display_work/display" >"$display_work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local number=""
  read -r number <"$display_work/display" || true
  if [ -z "$number" ]; then
    echo "Xvfb did not start: $(cat "$display_work/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# run_held SCREENSHOT PROGRAM SWITCH...: runs PROGRAM with /hold, takes the
# screenshot once it says "ready" (its end state is on the screen), then
# ends its input so that it closes. Sets program_status.
run_held() {
  local screenshot=$1
  shift
  rm -f "$display_work/in" "$display_work/out"
  mkfifo "$display_work/in" "$display_work/out"
  wine "$@" /hold <"$display_work/in" >"$display_work/out" 2>"$display_work/err.txt" &
  program_pid=$!
  local input output line=""
  exec {input}>"$display_work/in" {output}<"$display_work/out"
  read -r -u "$output" line || true
  if [ "$line" != ready ]; then
    echo "the program did not get ready: $(cat "$display_work/err.txt")" >&2
    return 1
  fi
  import -window root "$screenshot"
  exec {input}>&-
  program_status=0
  wait "$program_pid" || program_status=$?
  program_pid=""
  exec {output}<&-
}

# run_to_end PROGRAM SWITCH...: runs PROGRAM until it ends. Sets program_status.
run_to_end() {
  wine "$@" </dev/null >"$display_work/out.txt" 2>&1 &
  program_pid=$!
  program_status=0
  wait "$program_pid" || program_status=$?
  program_pid=""
}
