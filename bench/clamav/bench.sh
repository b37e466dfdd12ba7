#!/usr/bin/env bash
# kormscan with ClamAV against ClamAV's own clients, on one tree and one
# database in the same run: kormscan -d against clamscan -d -r (libclamav in
# process, the database loaded by each run), kormscan --clamd against
# clamdscan (one daemon for both). Prints two Markdown tables; asserts nothing.
#   bench/clamav/bench.sh HOST_BUILD DATA_FOLDER [REPEATS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ "${1:-}" = --with-daemon ]; then
  # Second half, run by with_clamd.sh beside the daemon.
  shift
  kormscan=$1 tree=$2 repeats=$3 mode=daemon
else
  build=$(realpath "$1") data=$(realpath -m "$2") repeats=${3:-3}
  kormscan=$build/bin/kormscan
  [ -x "$kormscan" ] || { echo "no kormscan in $build/bin" >&2; exit 1; }
  mkdir -p "$data"
  source "$here/inputs.sh"
  clamav_inputs
fi

# The best of the runs, in seconds: warm cache for every one.
source "$root/bench/jobs/measure.sh"
best() { best_seconds "$repeats" "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

if [ "${mode:-}" = daemon ]; then
  socket=$(sed -n 's/^LocalSocket //p' "$KORM_CLAMD_CONFIG")
  best "$kormscan" -j 1 --clamd "$socket" --recurse --quiet "$tree" >/dev/null  # warm the cache
  korm=$(best "$kormscan" -j 1 --clamd "$socket" --recurse --quiet "$tree")
  stream=$(best clamdscan --config-file="$KORM_CLAMD_CONFIG" --stream -i "$tree")
  paths=$(best clamdscan --config-file="$KORM_CLAMD_CONFIG" -i "$tree")
  echo
  echo "| clamd, one daemon | seconds | kormscan / it |"
  echo "|---|---|---|"
  echo "| kormscan -j 1 --clamd SOCKET --recurse (INSTREAM) | $korm | 1.00 |"
  echo "| clamdscan --stream (INSTREAM) | $stream | $(ratio "$korm" "$stream") |"
  echo "| clamdscan (the daemon reads the paths itself) | $paths | $(ratio "$korm" "$paths") |"
  exit 0
fi

files=$(find "$tree" -type f | wc -l)
size=$(du -sm "$tree" | cut -f1)
echo "tree: $files files, $size MB; database: 100,000 hash and 5,000 body signatures" >&2
best "$kormscan" -j 1 -d "$database" --recurse --quiet "$tree" >/dev/null  # warm the cache
korm=$(best "$kormscan" -j 1 -d "$database" --recurse --quiet "$tree")
clam=$(best clamscan -d "$database" -r -i --no-summary "$tree")
echo
echo "Tree: $files files, $size MB (a copy of /usr/share/doc and 600 generated archives); best of $repeats."
echo
echo "| libclamav, database loaded by each run | seconds | kormscan / clamscan |"
echo "|---|---|---|"
echo "| kormscan -j 1 -d DB --recurse | $korm | $(ratio "$korm" "$clam") |"
echo "| clamscan -d DB -r | $clam | 1.00 |"

clamd=$(command -v clamd || echo /usr/sbin/clamd)
bash "$root/tests/clamav/with_clamd.sh" "$clamd" "$data/clamd" --database "$database" \
  bash "$0" --with-daemon "$kormscan" "$tree" "$repeats"
