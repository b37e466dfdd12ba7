#!/usr/bin/env bash
# kormscan's clamd backend at scale, on the ClamAV benchmarks' tree and
# database: -j N over one daemon with N threads (files as descriptors on its
# Unix socket, and as streams over TCP), over two daemons with half the
# threads each and over four with a quarter each, and under Wine over TCP,
# against clamdscan --multiscan beside one daemon with N threads. A new
# daemon (or set of daemons) for every timed run, each started and ended by
# its process id. Prints a Markdown table and draws a PNG; asserts nothing.
#   bench/clamd/bench.sh HOST_BUILD DATA_FOLDER [REPEATS] [PNG] [WIN32_BUILD]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
clamd=$(command -v clamd || echo /usr/sbin/clamd)

if [ "${1:-}" = --daemons ]; then
  # --daemons COUNT THREADS FOLDER COMMAND: COUNT daemons of THREADS threads,
  # each on FOLDER/dK/clamd.sock (and TCP), then COMMAND (bash) timed; the
  # seconds come last.
  count=$2 threads=$3 folder=$4 command=$5
  if [ "$count" = 0 ]; then
    start=$(date +%s.%N)
    bash -c "$command" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
    exit 0
  fi
  exec bash "$root/tests/clamav/with_clamd.sh" "$clamd" "$folder/d$count" --database "$KORM_BENCH_DATABASE" \
    --threads "$threads" bash "$0" --daemons $((count - 1)) "$threads" "$folder" "$command"
fi

build=$(realpath "$1") data=$(realpath -m "$2") repeats=${3:-2} png=${4:-$root/bench/clamd/speed.png}
win32_build=${5:+$(realpath "$5")}
source "$root/bench/clamav/inputs.sh"
source "$root/bench/jobs/measure.sh"
kormscan_inputs "$build"
export KORM_BENCH_DATABASE=$database

processors=$(nproc)
jobs=$processors
files=$(find "$tree" -type f | wc -l)
folder=$data/clamd-scale
# Warm the page cache once.
cat $(find "$tree" -type f) >/dev/null 2>&1 || true

sockets() {  # count: the daemons' sockets, commas between
  local list="" k
  for k in $(seq "$1"); do list+="${list:+,}$folder/d$k/clamd.sock"; done
  echo "$list"
}

rows=()
row() {  # label daemons threads command
  local label=$1 count=$2 threads=$3 command=$4 seconds
  seconds=$(least_printed "$repeats" bash "$0" --daemons "$count" "$threads" "$folder" "$command")
  rows+=("$label|$seconds|$(per_second "$files" "$seconds")")
}
quarter=$(( jobs / 4 > 1 ? jobs / 4 : 1 )) half=$(( jobs / 2 > 1 ? jobs / 2 : 1 ))
row "clamdscan --multiscan, one daemon of $jobs threads" 1 "$jobs" \
  "clamdscan --config-file=\$KORM_CLAMD_CONFIG --multiscan -i '$tree'"
row "kormscan -j 1, one daemon (FILDES)" 1 "$jobs" "'$kormscan' -j 1 --clamd $(sockets 1) -r -i '$tree'"
row "kormscan -j $jobs, one daemon of $jobs threads (FILDES)" 1 "$jobs" \
  "'$kormscan' -j $jobs --clamd $(sockets 1) -r -i '$tree'"
row "kormscan -j $jobs, one daemon of $jobs threads (INSTREAM over TCP)" 1 "$jobs" \
  "'$kormscan' -j $jobs --clamd 127.0.0.1:\$KORM_CLAMD_PORT -r -i '$tree'"
row "kormscan -j $jobs, two daemons of $half threads (FILDES)" 2 "$half" \
  "'$kormscan' -j $jobs --clamd $(sockets 2) -r -i '$tree'"
row "kormscan -j $jobs, four daemons of $quarter threads (FILDES)" 4 "$quarter" \
  "'$kormscan' -j $jobs --clamd $(sockets 4) -r -i '$tree'"
if [ -n "$win32_build" ] && [ -f "$win32_build/bin/kormscan.exe" ] && command -v wine >/dev/null; then
  prefix=$win32_build/wineprefix
  row "kormscan.exe -j $jobs under Wine, one daemon of $jobs threads (INSTREAM over TCP)" 1 "$jobs" \
    "WINEPREFIX='$prefix' WINEDEBUG=-all wine '$win32_build/bin/kormscan.exe' -j $jobs --clamd 127.0.0.1:\$KORM_CLAMD_PORT -r -i 'Z:$tree'"
fi

base=$(cut -d'|' -f2 <<<"${rows[0]}")
echo
echo "Tree: $files files; $processors processors; a new daemon for every run; best of $repeats."
echo
echo "| run | seconds | files/s | speed / clamdscan --multiscan |"
echo "|---|---|---|---|"
for entry in "${rows[@]}"; do
  IFS='|' read -r label seconds speed <<<"$entry"
  echo "| $label | $seconds | $speed | $(awk -v a="$base" -v b="$seconds" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }') |"
done

# One bar a run, clamdscan --multiscan's speed as a line.
: >"$data/clamd.dat"
for index in "${!rows[@]}"; do
  IFS='|' read -r label seconds speed <<<"${rows[$index]}"
  short=$(sed -e 's/, one daemon of [0-9]* threads//; s/ daemons of [0-9]* threads/ daemons/; s/clamdscan --multiscan/multiscan/' \
    -e 's/kormscan.exe/.exe/; s/ under Wine/ Wine/; s/ over TCP//; s/kormscan //; s/, one daemon//' <<<"$label")
  printf '%d "%s" %s\n' "$index" "$short" "$speed" >>"$data/clamd.dat"
done
base_speed=$(cut -d'|' -f3 <<<"${rows[0]}")
gnuplot <<GNUPLOT
set terminal pngcairo size 860,460
set output "$png"
set title "kormscan --clamd: $files files, $processors processors"
set ylabel "files per second"
set style fill solid 0.8
set boxwidth 0.6
set xtics rotate by -25 font ",9"
set rmargin 12
set bmargin 7
set yrange [0:*]
set key left top
plot "$data/clamd.dat" using 1:3:xtic(2) with boxes lc rgb "#7b2cbf" notitle, \
     $base_speed with lines dt 2 lw 2 lc rgb "#b91c1c" title "clamdscan --multiscan"
GNUPLOT
echo
echo "plot: $png"
