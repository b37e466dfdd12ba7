#!/usr/bin/env bash
# scan_window.exe under Wine on a virtual X display of the test's own.
#
#   window_test.sh PROGRAM_FOLDER WINEPREFIX WORK CASE
#
# PROGRAM_FOLDER holds scan_window.exe beside KORMW32.DLL and the demo
# engine; WINEPREFIX is a prefix for windowed tests alone, since Wine
# draws on the display of the program that started its wineserver; WORK is a
# scratch folder for this case. The program is driven by its switches and
# writes what its list and status line show into a report; the checks read
# that report, the exit status (the verdict) and a screenshot.
set -euo pipefail
programs=$1
export WINEPREFIX=$2
work=$3
case=$4
rm -rf "$work"
mkdir -p "$work"
source "$(dirname "$0")/virtual_display.sh"

fail() {
  echo "FAIL ($case): $*" >&2
  [ -f "$work/report.txt" ] && sed 's/^/  report: /' "$work/report.txt" >&2
  exit 1
}

display_start "$work" || fail "no display"

eicar() {
  # The EICAR anti-malware test file, written in two halves so that this
  # script is no test file itself.
  printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-' 'STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$1"
}

# run [--screenshot] SWITCH...: the program with its report and /exit; sets
# status. The screenshot is taken while the window shows its end state.
run() {
  local report
  report=$(windows_path "$work/report.txt")
  if [ "$1" = --screenshot ]; then
    shift
    run_held "$work/screen.png" "$programs/scan_window.exe" "$@" /report "$report" /exit || fail "no screenshot"
  else
    run_to_end "$programs/scan_window.exe" "$@" /report "$report" /exit
  fi
  status=$program_status
}

report_line() { grep -E "^$1"$'\t' "$work/report.txt" | cut -f2- || true; }

expect_status_line() {
  local got
  got=$(report_line status)
  [ "$got" = "$1" ] || fail "status line '$got', expected '$1'"
}

expect_items() {
  local got
  got=$(grep -c '^item' "$work/report.txt" || true)
  [ "$got" = "$1" ] || fail "$got items in the list, expected $1"
}

# expect_end VERDICT ITEMS STATUS_LINE: the exit status, the number of list
# items and the status line of the last run.
expect_end() {
  [ "$status" = "$1" ] || fail "exit status $status, expected the verdict $1"
  expect_items "$2"
  expect_status_line "$3"
}

case $case in
  scan)
    # The infected file is listed with its virus, the status line shows the
    # verdict, and the window is really on the screen.
    mkdir -p "$work/tree/sub"
    eicar "$work/tree/sub/eicar.com"
    printf 'MZ a clean program' >"$work/tree/clean.exe"
    printf '@echo off\n' >"$work/tree/run.bat"
    printf 'passed over: kind 13\n' >"$work/tree/notes.txt"
    run --screenshot /scan "$(windows_path "$work/tree")"
    expect_end 6 1 "Verdict: infected. 3 files scanned, 1 with a finding."
    # The status bar says what scanned.
    [ "$(report_line engine)" = "Engine: demo, 1 test signature: not a virus scan" ] ||
      fail "engine part '$(report_line engine)'"
    [ "$(report_line item)" = "$(windows_path "$work/tree/sub/eicar.com")"$'\tinfected\tEICAR-Test-File' ] ||
      fail "list item '$(report_line item)'"
    # The files counted before the scan are the files it reported.
    [ "$(report_line progress)" = "3 of 3" ] || fail "progress bar at $(report_line progress)"
    # A blank display is one colour; a window with its controls and text is
    # many, over a good part of the screen.
    colours=$(identify -format '%k' "$work/screen.png")
    covered=$(convert "$work/screen.png" -threshold 0 -format '%[fx:mean]' info:)
    [ "$colours" -ge 16 ] || fail "the screenshot has $colours colours"
    awk -v c="$covered" 'BEGIN { exit !(c >= 0.2) }' || fail "the window covers $covered of the screen"
    ;;
  resources)
    # The manifest takes effect (common controls 6, DPI aware), and the
    # version resource and the icon are there.
    mkdir -p "$work/tree"
    run /scan "$(windows_path "$work/tree")"
    [ "$status" = 1 ] || fail "exit status $status, expected the verdict 1"
    # The imports are bound to the side-by-side common controls 6.
    controls=$(report_line 'common controls' | tr '[:upper:]' '[:lower:]')
    [[ "$controls" == *'\winsxs\'*common-controls_*_6.* ]] || fail "common controls from $controls"
    [ "$(report_line 'dpi aware')" = yes ] || fail "not DPI aware"
    [ "$(report_line version)" = 1.0.0.0 ] || fail "version $(report_line version)"
    [ "$(report_line icon)" = yes ] || fail "no icon"
    ;;
  options)
    # The check boxes reach the request: without subfolders the infected
    # file below is not scanned; with all kinds the text file is.
    mkdir -p "$work/tree/sub"
    eicar "$work/tree/sub/eicar.com"
    printf 'MZ a clean program' >"$work/tree/clean.exe"
    printf 'a text file\n' >"$work/tree/notes.txt"
    while IFS='|' read -r switches verdict items line; do
      run /scan "$(windows_path "$work/tree")" $switches
      expect_end "$verdict" "$items" "$line"
    done <<'RUNS'
/flat|1|0|Verdict: clean. 1 file scanned, 0 with a finding.
/flat /allkinds|1|0|Verdict: clean. 2 files scanned, 0 with a finding.
/allkinds|6|1|Verdict: infected. 3 files scanned, 1 with a finding.
RUNS
    ;;
  setup)
    # "Set up checksum files" builds one in every folder of the tree.
    mkdir -p "$work/tree/sub"
    printf 'MZ one' >"$work/tree/one.exe"
    printf 'MZ two' >"$work/tree/sub/two.exe"
    run /scan "$(windows_path "$work/tree")" /setup
    expect_end 1 0 "Verdict: set up. 2 files set up, 0 with a finding."
    [ -f "$work/tree/CHECKSUM.KRM" ] && [ -f "$work/tree/sub/CHECKSUM.KRM" ] || fail "a checksum file is missing"
    grep -q ' one.exe$' "$work/tree/CHECKSUM.KRM" || fail "one.exe is not recorded"
    # A setup that failed in part never reads as set up: a file whose
    # checksum file is damaged (a folder stands in its place) is not set up,
    # nor is one whose checksum file cannot be written (its lock file is a
    # folder); each is listed, and the status line counts it.
    while IFS='|' read -r blocked item line; do
      rm -rf "$work/part"
      mkdir -p "$work/part/sub/$blocked"
      printf 'MZ one' >"$work/part/one.exe"
      printf 'MZ two' >"$work/part/sub/two.exe"
      run /scan "$(windows_path "$work/part")" /setup
      expect_end 2 1 "$line"
      [ "$(report_line item)" = "$(windows_path "$work/part/sub")\\$item" ] || fail "list item '$(report_line item)'"
    done <<'RUNS'
CHECKSUM.KRM|two.exe	failed: checksum file damaged	|Verdict: not everything was set up. 1 file set up, 0 with a finding, 1 not set up.
CHECKSUM.KRM.lck|CHECKSUM.KRM	checksum file not written	|Verdict: not everything was set up. 1 file set up, 0 with a finding, 1 not set up, 1 checksum file not written.
RUNS
    ;;
  names)
    # A folder that the ANSI code page cannot spell, on the command line:
    # scanned through its proven 8.3 name, never as a pattern of '?'
    # (which would match the clean "other"). A file whose 8.3 name opens a
    # clean decoy is told as not scanned, never clean, and as not set up.
    mkdir -p "$work/tree/папка" "$work/tree/other" "$work/decoy"
    eicar "$work/tree/папка/eicar.com"
    printf 'MZ clean' >"$work/tree/other/clean.com"
    run /scan "$(windows_path "$work/tree/папка")"
    expect_end 6 1 "Verdict: infected. 1 file scanned, 1 with a finding."
    eicar "$work/decoy/Ωmega.exe"
    printf 'MZ a clean decoy' >"$work/decoy/_MEG~RVQ.EXE"
    run /scan "$(windows_path "$work/decoy")" /allkinds
    [ "$status" != 1 ] || fail "the folder of the hidden file scanned clean"
    report_line item | grep -q 'mega.exe'$'\t' || fail "the hidden file is not listed"
    # Nor is it set up under the decoy's name.
    run /scan "$(windows_path "$work/decoy")" /setup
    [ "$status" != 1 ] || fail "the folder of the hidden file was set up whole"
    report_line item | grep -q 'mega.exe'$'\t' || fail "the hidden file is not listed at the setup"
    ;;
  missing)
    # A folder that is not there is never clean: the status line says it
    # cannot be scanned, and the exit status is the verdict of what was not
    # scanned (4), a setup's that of a failed setup (2).
    for switches in "" /setup; do
      run /scan "$(windows_path "$work/nosuch")" $switches
      expect_end "$([ -z "$switches" ] && echo 4 || echo 2)" 0 \
        "$(windows_path "$work/nosuch") cannot be scanned: there is no such folder."
    done
    ;;
  passed)
    # The count before the walk takes in a file whose full path is too long
    # for the walk: the walk passes over it and says so. The list names it as
    # not scanned, the bar ends at what the walk reported, and the verdict
    # is not clean.
    long=$(printf 'd%.0s' $(seq 120))
    name=$(printf 'f%.0s' $(seq 136)).com
    mkdir -p "$work/tree/$long"
    printf 'MZ clean' >"$work/tree/clean.com"
    printf 'MZ clean' >"$work/tree/$long/$name"
    run /scan "$(windows_path "$work/tree")"
    expect_end 4 1 "Verdict: not everything was scanned. 1 file scanned, 0 with a finding, 1 not scanned."
    report_line item | grep -q $'\tnot scanned: path longer than 259 characters\t' || fail "list item '$(report_line item)'"
    [ "$(report_line progress)" = "1 of 1" ] || fail "progress bar at $(report_line progress)"
    ;;
  enter | browse)
    # Enter in the Folder field presses Scan, the default button; Browse
    # opens at the folder typed, so its OK at once keeps that folder.
    mkdir -p "$work/tree/sub"
    eicar "$work/tree/sub/eicar.com"
    printf 'MZ a clean program' >"$work/tree/clean.exe"
    if [ "$case" = enter ]; then
      run /type "$(windows_path "$work/tree")" /enter
      expect_end 6 1 "Verdict: infected. 2 files scanned, 1 with a finding."
    else
      # Wine's dialog may stop short of a folder it has not listed yet, but
      # it opens on the typed folder's drive, never at its own default (the
      # desktop, on C:).
      typed=$(windows_path "$work/tree/sub")
      run /type "$typed" /browse /enter /flat
      chosen=$(report_line folder)
      [[ "$chosen" == Z:\\* ]] || fail "the dialog opened at '$chosen'"
      [ "$status" = 6 ] || [ "$chosen" != "$typed" ] || fail "exit status $status, expected 6"
    fi
    ;;
  stop | close)
    # Stop pressed, or the window closed, during a scan of a large tree: the
    # batch ends after the file being scanned when that is handled, not at
    # the end, and a closed window waits for it instead of leaving it stuck.
    files=0
    for folder in $(seq -w 1 12); do
      mkdir -p "$work/tree/d$folder"
      for file in $(seq -w 1 50); do
        printf 'MZ clean %s' "$file" >"$work/tree/d$folder/f$file.exe"
        files=$((files + 1))
      done
    done
    run /scan "$(windows_path "$work/tree")" "/$case" 5
    [ "$status" = 1 ] || fail "exit status $status, expected the verdict so far, 1"
    pressed=$(report_line 'stop pressed after')
    status_line=$(report_line status)
    [[ "$status_line" =~ ^Stopped\.\ Verdict\ so\ far:\ clean\.\ ([0-9]+)\ files\ scanned ]] ||
      fail "status line '$status_line'"
    scanned=${BASH_REMATCH[1]}
    [ -n "$pressed" ] && [ "$pressed" -ge 5 ] || fail "Stop was pressed after '$pressed' files"
    [ "$scanned" -ge "$pressed" ] && [ "$scanned" -le $((pressed + 1)) ] ||
      fail "$scanned files scanned after Stop was pressed at $pressed"
    [ "$scanned" -lt "$files" ] || fail "all $files files were scanned"
    [ "$(report_line progress)" = "$scanned of $files" ] || fail "progress bar at $(report_line progress)"
    ;;
  *)
    fail "no such case"
    ;;
esac
echo "PASS ($case)"
