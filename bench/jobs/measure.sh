# Timing and memory of one command, for the benchmark scripts. Sourced.

# The best of repeats runs, in seconds: a warm cache for every one; with
# seconds_digits decimals (2 unless set).
best_seconds() {  # repeats command...
  local repeats=$1 best="" start end took digits=${seconds_digits:-2}; shift
  for _ in $(seq "$repeats"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    took=$(awk -v s="$start" -v e="$end" -v d="$digits" 'BEGIN { printf "%." d "f", e - s }')
    if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  echo "$best"
}

# The peak resident size of one run, KiB.
peak_kib() {  # command...
  # GNU time puts a line before the figure when the command ends with a status.
  /usr/bin/time -f %M -o /dev/fd/3 "$@" 3>&1 >/dev/null 2>/dev/null | tail -n 1 || true
}

per_second() {  # count seconds
  awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }'
}

# The least of the seconds that repeats runs of a command print last: for a
# timing taken inside the command, such as one beside a daemon of its own.
least_printed() {  # repeats command...
  local repeats=$1 least="" took; shift
  for _ in $(seq "$repeats"); do
    took=$("$@" | tail -n 1)
    if [ -z "$least" ] || awk -v t="$took" -v b="$least" 'BEGIN { exit !(t < b) }'; then least=$took; fi
  done
  echo "$least"
}
