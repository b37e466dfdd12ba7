#!/usr/bin/env bash
# kormscan's batches side by side with the libclamav backend, on the ClamAV
# benchmarks' tree and database: -j 1, 2, 4, half the processors and all of
# them in forked workers, half and all on threads (--threads), against
# clamscan, against as many separate kormscan processes, and against
# clamdscan --multiscan with a clamd of the same database and as many
# threads; then the memory of -j 1 and -j all with a database of 300,000
# signatures. Memory is the peak of the total PSS of each run's processes
# (pages shared copy-on-write counted once). Prints a Markdown table and the
# targets, draws speed against jobs into a PNG; asserts nothing.
#   bench/jobs/bench.sh HOST_BUILD DATA_FOLDER [REPEATS] [PNG]
set -euo pipefail
# Every run reads every file: no cache of clean results.
export KORMW32X_CACHE=off
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ "${1:-}" = --with-daemon ]; then
  # Run by with_clamd.sh beside the daemon: clamdscan --multiscan's seconds
  # and the peak total PSS of the daemon and clamdscan, KiB.
  shift
  tree=$1
  source "$here/measure.sh"
  seconds=$(best_seconds 1 clamdscan --config-file="$KORM_CLAMD_CONFIG" --multiscan -i "$tree")
  echo "$seconds"
  exit 0
fi
if [ "${1:-}" = --pss-with-daemon ]; then
  shift
  python3 "$here/pss.py" --also "$KORM_CLAMD_PID" clamdscan --config-file="$KORM_CLAMD_CONFIG" --multiscan -i "$1"
  exit 0
fi
if [ "${1:-}" = --side-by-side ]; then
  # The files in as many processes of kormscan -j 1 as there are parts.
  kormscan=$2 database=$3; shift 3
  for part in "$@"; do "$kormscan" -j 1 -d "$database" --quiet --list "$part" >/dev/null 2>&1 & done
  wait
  exit 0
fi

build=$(realpath "$1") data=$(realpath -m "$2") repeats=${3:-3} png=${4:-$root/bench/jobs/speed.png}
source "$root/bench/clamav/inputs.sh"
source "$here/measure.sh"
kormscan_inputs "$build"

processors=$(nproc)
half=$(( processors / 2 > 1 ? processors / 2 : 1 ))
files=$(find "$tree" -type f | wc -l)
load=$(cut -d' ' -f1-3 /proc/loadavg)

# A database of 300,000 signatures, for what one more copy of the engine costs.
large_database=$data/clamav-db-300k
[ -f "$large_database/bench.hdb" ] || python3 "$root/bench/clamav/make_inputs.py" database "$large_database" 295000

# Warm the cache and the database's page cache once.
"$kormscan" -j "$processors" -d "$database" --recurse --quiet "$tree" >/dev/null 2>&1 || true

rows=() points=() thread_points=()
measure_row() {  # label jobs points-array command...
  local label=$1 jobs=$2 seconds peak; local -n into=$3; shift 3
  seconds=$(best_seconds "$repeats" "$@")
  peak=$(python3 "$here/pss.py" "$@")
  rows+=("$label|$seconds|$(per_second "$files" "$seconds")|$peak")
  [ "$jobs" = - ] || into+=("$jobs $(per_second "$files" "$seconds")")
}
# 1, 2, 4, half and all processors in workers; half and all on threads.
for jobs in $(printf '%s\n' 1 2 4 "$half" "$processors" | awk -v p="$processors" '$1 <= p' | sort -n | uniq); do
  measure_row "kormscan -j $jobs -d DB --recurse (workers)" "$jobs" points \
    "$kormscan" -j "$jobs" -d "$database" --recurse --quiet "$tree"
  if [ "$jobs" = "$half" ] || [ "$jobs" = "$processors" ]; then
    measure_row "kormscan -j $jobs --threads -d DB --recurse" "$jobs" thread_points \
      "$kormscan" -j "$jobs" --threads -d "$database" --recurse --quiet "$tree"
  fi
done
measure_row "clamscan -d DB -r" - points clamscan -d "$database" -r -i --no-summary "$tree"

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
measure_row "$processors processes of kormscan -j 1, the files split by content" - points \
  bash "$0" --side-by-side "$kormscan" "$database" "$data/processes"/part.*
clamd=$(command -v clamd || echo /usr/sbin/clamd)
# A new daemon for every timed run: a daemon keeps libclamav's cache of the
# files it found clean, so a second run against it would scan nothing.
with_daemon() { bash "$root/tests/clamav/with_clamd.sh" "$clamd" "$data/clamd-jobs" \
  --database "$database" --threads "$processors" bash "$0" "$@" | tail -n 1; }
multiscan=""
for _ in $(seq "$repeats"); do
  seconds=$(with_daemon --with-daemon "$tree")
  if [ -z "$multiscan" ] || awk -v t="$seconds" -v b="$multiscan" 'BEGIN { exit !(t < b) }'; then multiscan=$seconds; fi
done
rows+=("clamdscan --multiscan, clamd with $processors threads (and the daemon's memory)|$multiscan|$(per_second "$files" "$multiscan")|$(with_daemon --pss-with-daemon "$tree")")

# Memory with the larger database: one run each.
large_rows=()
for run in "1" "$processors" "$processors --threads"; do
  # shellcheck disable=SC2086
  large_rows+=("kormscan -j $run -d DB300K --recurse|$(python3 "$here/pss.py" "$kormscan" -j $run -d "$large_database" --recurse --quiet "$tree")")
done

one=$(cut -d'|' -f2 <<<"${rows[0]}")
one_peak=$(cut -d'|' -f4 <<<"${rows[0]}")
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
echo
echo "Tree: $files files; $processors processors; best of $repeats; load before: $load."
echo
echo "| run | seconds | files/s | speed / -j 1 | peak total PSS, MiB | PSS / -j 1 |"
echo "|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
  IFS='|' read -r label seconds speed peak <<<"$row"
  echo "| $label | $seconds | $speed | $(awk -v a="$one" -v b="$seconds" 'BEGIN { printf "%.2f", a / b }') | $(mib "$peak") | $(awk -v a="$peak" -v b="$one_peak" 'BEGIN { printf "%.2f", a / b }') |"
done
echo
echo "| with 300,000 signatures | peak total PSS, MiB |"
echo "|---|---|"
for row in "${large_rows[@]}"; do
  IFS='|' read -r label peak <<<"$row"
  echo "| $label | $(mib "$peak") |"
done

# The targets: -j all in workers against the separate processes and
# clamdscan --multiscan, and its memory against -j 1's plus 8 MiB a worker.
row_of() { printf '%s\n' "${rows[@]}" | grep -F "$1" | head -n 1; }
all_row=$(row_of "kormscan -j $processors -d DB --recurse (workers)")
all_seconds=$(cut -d'|' -f2 <<<"$all_row") all_peak=$(cut -d'|' -f4 <<<"$all_row")
processes_seconds=$(cut -d'|' -f2 <<<"$(row_of "processes of kormscan -j 1")")
large_one=$(cut -d'|' -f2 <<<"${large_rows[0]}") large_all=$(cut -d'|' -f2 <<<"${large_rows[1]}")
echo
awk -v a="$all_seconds" -v p="$processes_seconds" -v m="$multiscan" -v pa="$all_peak" -v po="$one_peak" \
    -v la="$large_all" -v lo="$large_one" -v n="$processors" 'BEGIN {
  allowed = 8 * 1024 * n
  printf "- speed of -j %d against %d processes: %.2f (target 0.85)\n", n, n, p / a
  printf "- speed of -j %d against clamdscan --multiscan: %.2f (target 2)\n", n, m / a
  printf "- PSS of -j %d over -j 1: %.0f MiB (target at most %.0f MiB)\n", n, (pa - po) / 1024, allowed / 1024
  printf "- with 300,000 signatures: %.0f MiB (target at most %.0f MiB)\n", (la - lo) / 1024, allowed / 1024
}'

# Speed against jobs, with clamscan, the processes and clamdscan --multiscan as lines.
clamscan_speed=$(cut -d'|' -f3 <<<"$(row_of "clamscan -d DB -r")")
multiscan_speed=$(per_second "$files" "$multiscan")
processes_speed=$(per_second "$files" "$processes_seconds")
printf '%s\n' "${points[@]}" >"$data/jobs.dat"
printf '%s\n' "${thread_points[@]}" >"$data/threads.dat"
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
plot "$data/jobs.dat" using 1:2 with linespoints lw 2 pt 7 lc rgb "#7b2cbf" title "kormscan -j N (workers)", \
     "$data/threads.dat" using 1:2 with linespoints lw 2 pt 5 lc rgb "#f4a261" title "kormscan -j N --threads", \
     $clamscan_speed with lines dt 2 lw 2 lc rgb "#1d4ed8" title "clamscan", \
     $processes_speed with lines dt 5 lw 2 lc rgb "#e76f51" title "$processors processes of kormscan -j 1", \
     0.85 * $processes_speed with lines dt 4 lw 2 lc rgb "#2a9d8f" title "0.85 x the processes (target)", \
     $multiscan_speed with lines dt 3 lw 2 lc rgb "#b91c1c" title "clamdscan --multiscan ($processors threads)"
GNUPLOT
echo
echo "plot: $png"
