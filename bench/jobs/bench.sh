#!/usr/bin/env bash
# kormscan's batches side by side with the libclamav backend, on the ClamAV
# benchmarks' tree and database: -j 1, -j half the processors and -j all of
# them, against clamscan and against clamdscan --multiscan with a clamd of
# the same database and as many threads. Prints a Markdown table and draws
# speed against jobs into a PNG; asserts nothing.
#   bench/jobs/bench.sh HOST_BUILD DATA_FOLDER [REPEATS] [PNG]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ "${1:-}" = --with-daemon ]; then
  # Run by with_clamd.sh beside the daemon: clamdscan --multiscan's seconds.
  shift
  tree=$1 repeats=$2
  source "$here/measure.sh"
  echo "$(best_seconds "$repeats" clamdscan --config-file="$KORM_CLAMD_CONFIG" --multiscan -i "$tree")"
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
for jobs in 1 "$half" "$processors"; do
  measure_row "kormscan -j $jobs -d DB --recurse" "$jobs" "$kormscan" -j "$jobs" -d "$database" --recurse --quiet "$tree"
done
measure_row "clamscan -d DB -r" - clamscan -d "$database" -r -i --no-summary "$tree"
clamd=$(command -v clamd || echo /usr/sbin/clamd)
# A new daemon for every timed run: a daemon keeps libclamav's cache of the
# files it found clean, so a second run against it would scan nothing.
multiscan=$(least_printed "$repeats" bash "$root/tests/clamav/with_clamd.sh" "$clamd" "$data/clamd-jobs" \
  --database "$database" --threads "$processors" bash "$0" --with-daemon "$tree" 1)
rows+=("clamdscan --multiscan, clamd with $processors threads|$multiscan|$(per_second "$files" "$multiscan")|(the daemon's)")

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
clamscan_speed=$(cut -d'|' -f3 <<<"${rows[3]}")
multiscan_speed=$(cut -d'|' -f3 <<<"${rows[4]}")
printf '%s\n' "${points[@]}" >"$data/jobs.dat"
gnuplot <<GNUPLOT
set terminal png size 720,420
set output "$png"
set title "kormscan -j N with libclamav: $files files, $processors processors"
set xlabel "jobs (-j)"
set ylabel "files per second"
set key right bottom
set xrange [0:$((processors + 1))]
set yrange [0:*]
set offsets 0, 0, graph 0.15, 0
plot "$data/jobs.dat" using 1:2 with linespoints lw 2 pt 7 title "kormscan -j N", \
     $clamscan_speed with lines dt 2 title "clamscan", \
     $multiscan_speed with lines dt 3 title "clamdscan --multiscan ($processors threads)"
GNUPLOT
echo
echo "plot: $png"
