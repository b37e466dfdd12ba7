#!/usr/bin/env bash
# kormscan's batches side by side with the libclamav backend, on the ClamAV
# benchmarks' tree and database: -j 1, 2, 4, half the processors and all of
# them, against clamscan, against as many separate kormscan processes, and
# against clamdscan --multiscan with a clamd of the same database and as many
# threads. Prints a Markdown table and draws speed against jobs into a PNG;
# asserts nothing.
#   bench/jobs/bench.sh HOST_BUILD DATA_FOLDER [REPEATS] [PNG]
set -euo pipefail
# Every run reads every file: no cache of clean results.
export KORMW32X_CACHE=off
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ "${1:-}" = --with-daemon ]; then
  # Run by with_clamd.sh beside the daemon: clamdscan --multiscan's seconds
  # and the daemon's peak resident size after it, KiB.
  shift
  tree=$1
  source "$here/measure.sh"
  seconds=$(best_seconds 1 clamdscan --config-file="$KORM_CLAMD_CONFIG" --multiscan -i "$tree")
  echo "$seconds $(awk '/^VmHWM:/ { print $2 }' "/proc/$KORM_CLAMD_PID/status")"
  exit 0
fi

build=$(realpath "$1") data=$(realpath -m "$2") repeats=${3:-3} png=${4:-$root/bench/jobs/speed.png}
kormscan=$build/bin/kormscan
[ -x "$kormscan" ] || { echo "no kormscan in $build/bin" >&2; exit 1; }
mkdir -p "$data"
source "$root/bench/clamav/inputs.sh"
source "$here/measure.sh"
clamav_inputs

processors=$(nproc)
half=$(( processors / 2 > 1 ? processors / 2 : 1 ))
files=$(find "$tree" -type f | wc -l)

# Warm the cache and the database's page cache once.
"$kormscan" -j "$processors" -d "$database" --recurse --quiet "$tree" >/dev/null 2>&1 || true

rows=() points=()
measure_row() {  # label jobs command...
  local label=$1 jobs=$2 seconds peak; shift 2
  seconds=$(best_seconds "$repeats" "$@")
  peak=$(peak_kib "$@")
  rows+=("$label|$seconds|$(per_second "$files" "$seconds")|$peak")
  [ "$jobs" = - ] || points+=("$jobs $(per_second "$files" "$seconds")")
}
# 1, 2, 4, half and all processors.
for jobs in $(printf '%s\n' 1 2 4 "$half" "$processors" | awk -v p="$processors" '$1 <= p' | sort -n | uniq); do
  measure_row "kormscan -j $jobs -d DB --recurse" "$jobs" "$kormscan" -j "$jobs" -d "$database" --recurse --quiet "$tree"
done
measure_row "clamscan -d DB -r" - clamscan -d "$database" -r -i --no-summary "$tree"

# The same files in as many processes of kormscan -j 1, split by content so
# that each process's cache of clean files serves the copies that one cache
# serves in a single process: what the machine gives when no address space
# is shared (each process has its own copy of the signatures).
python3 - "$tree" "$processors" "$data/processes" <<'PYTHON'
import hashlib, os, sys
tree, count, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(folder, exist_ok=True)
parts = [open(os.path.join(folder, "part.%d" % n), "w") for n in range(count)]
for top, _, names in os.walk(tree):
    for name in names:
        path = os.path.join(top, name)
        with open(path, "rb") as data:
            digest = hashlib.md5(data.read()).digest()
        parts[int.from_bytes(digest[:4], "big") % count].write(path + "\n")
PYTHON
side_by_side() {
  local part
  for part in "$data/processes"/part.*; do "$kormscan" -j 1 -d "$database" --quiet --list "$part" >/dev/null 2>&1 & done
  wait
}
seconds=$(best_seconds "$repeats" side_by_side)
rows+=("$processors processes of kormscan -j 1, the files split by content|$seconds|$(per_second "$files" "$seconds")|(one copy each)")
clamd=$(command -v clamd || echo /usr/sbin/clamd)
# A new daemon for every timed run: a daemon keeps libclamav's cache of the
# files it found clean, so a second run against it would scan nothing. The
# fastest run's seconds, the largest peak.
multiscan="" multiscan_peak=0
for _ in $(seq "$repeats"); do
  read -r seconds peak < <(bash "$root/tests/clamav/with_clamd.sh" "$clamd" "$data/clamd-jobs" \
    --database "$database" --threads "$processors" bash "$0" --with-daemon "$tree" | tail -n 1)
  if [ -z "$multiscan" ] || awk -v t="$seconds" -v b="$multiscan" 'BEGIN { exit !(t < b) }'; then multiscan=$seconds; fi
  [ "$peak" -le "$multiscan_peak" ] || multiscan_peak=$peak
done
rows+=("clamdscan --multiscan, clamd with $processors threads (the daemon's memory)|$multiscan|$(per_second "$files" "$multiscan")|$multiscan_peak")

one=$(cut -d'|' -f2 <<<"${rows[0]}")
one_peak=$(cut -d'|' -f4 <<<"${rows[0]}")
echo
echo "Tree: $files files; $processors processors; best of $repeats."
echo
echo "| run | seconds | files/s | speed / -j 1 | peak memory, MiB | memory / -j 1 |"
echo "|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
  IFS='|' read -r label seconds speed peak <<<"$row"
  if [[ $peak =~ ^[0-9]+$ ]]; then
    memory=$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')
    memory_ratio=$(awk -v a="$peak" -v b="$one_peak" 'BEGIN { printf "%.2f", a / b }')
  else
    memory=$peak memory_ratio=""
  fi
  echo "| $label | $seconds | $speed | $(awk -v a="$one" -v b="$seconds" 'BEGIN { printf "%.2f", a / b }') | $memory | $memory_ratio |"
done

# Speed against jobs, with clamscan and clamdscan --multiscan as lines.
clamscan_speed=$(cut -d'|' -f3 <<<"${rows[-3]}")
multiscan_speed=$(cut -d'|' -f3 <<<"${rows[-1]}")
one_speed=$(cut -d'|' -f3 <<<"${rows[0]}")
processes_speed=$(cut -d'|' -f3 <<<"${rows[-2]}")
printf '%s\n' "${points[@]}" >"$data/jobs.dat"
gnuplot <<GNUPLOT
set terminal pngcairo size 720,420 dashed
set output "$png"
set title "kormscan -j N with libclamav: $files files, $processors processors"
set xlabel "jobs (-j)"
set ylabel "files per second"
set key left top
set xrange [0:$((processors + 1))]
set yrange [0:*]
set samples 200
set offsets 0, 0, graph 0.15, 0
plot "$data/jobs.dat" using 1:2 with linespoints lw 2 pt 7 lc rgb "#7b2cbf" title "kormscan -j N", \
     0.7 * x * $one_speed with lines dt 4 lw 2 lc rgb "#2a9d8f" title "0.7 x jobs x (-j 1)", \
     $clamscan_speed with lines dt 2 lw 2 lc rgb "#1d4ed8" title "clamscan", \
     $processes_speed with lines dt 5 lw 2 lc rgb "#e76f51" title "$processors processes of kormscan -j 1", \
     $multiscan_speed with lines dt 3 lw 2 lc rgb "#b91c1c" title "clamdscan --multiscan ($processors threads)"
GNUPLOT
echo
echo "plot: $png"
