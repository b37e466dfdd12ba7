#!/usr/bin/env bash
# kormscan with ClamAV against ClamAV's own clients, on one tree and one
# database in the same run: kormscan -d against clamscan -d -r (libclamav in
# process, the database loaded by each run), kormscan --clamd against
# clamdscan (a new daemon for every run). Prints two Markdown tables; asserts nothing.
#   bench/clamav/bench.sh HOST_BUILD DATA_FOLDER [REPEATS]
set -euo pipefail
# Every run reads every file: no cache of clean results.
export KORMW32X_CACHE=off
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ "${1:-}" = --with-daemon ]; then
  # One timed run of one client, beside a daemon of its own (run by
  # with_clamd.sh): a daemon keeps libclamav's cache of the files it found
  # clean, so only its first run scans them.
  shift
  client=$1 kormscan=$2 tree=$3
  source "$root/bench/jobs/measure.sh"
  socket=$(sed -n 's/^LocalSocket //p' "$KORM_CLAMD_CONFIG")
  case $client in
    kormscan) best_seconds 1 "$kormscan" -j 1 --clamd "$socket" --recurse --quiet "$tree" ;;
    stream) best_seconds 1 clamdscan --config-file="$KORM_CLAMD_CONFIG" --stream -i "$tree" ;;
    paths) best_seconds 1 clamdscan --config-file="$KORM_CLAMD_CONFIG" -i "$tree" ;;
  esac
  exit 0
fi

build=$(realpath "$1") data=$(realpath -m "$2") repeats=${3:-3}
source "$here/inputs.sh"
kormscan_inputs "$build"

# The best of the runs, in seconds: warm cache for every one.
source "$root/bench/jobs/measure.sh"
best() { best_seconds "$repeats" "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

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
daemon_seconds() {  # client
  least_printed "$repeats" bash "$root/tests/clamav/with_clamd.sh" "$clamd" "$data/clamd" --database "$database" \
    bash "$0" --with-daemon "$1" "$kormscan" "$tree"
}
korm=$(daemon_seconds kormscan)
stream=$(daemon_seconds stream)
paths=$(daemon_seconds paths)
echo
echo "| clamd, a new daemon for every run | seconds | kormscan / it |"
echo "|---|---|---|"
echo "| kormscan -j 1 --clamd SOCKET --recurse (INSTREAM) | $korm | 1.00 |"
echo "| clamdscan --stream (INSTREAM) | $stream | $(ratio "$korm" "$stream") |"
echo "| clamdscan (the daemon reads the paths itself) | $paths | $(ratio "$korm" "$paths") |"
