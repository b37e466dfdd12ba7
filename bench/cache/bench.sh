#!/usr/bin/env bash
# The engine's cache of clean results, on the ClamAV benchmarks' tree and
# database: kormscan with libclamav scanning the tree first, again unchanged,
# and again after 1% of its files changed, at -j 1 and -j all processors;
# the walk alone (kormscan beside the null engine); clamscan twice; clamdscan
# twice against one daemon. Runs under a second are the best of five, the
# rest one run each. Prints a Markdown table; asserts nothing.
#   bench/cache/bench.sh HOST_BUILD NULL_ENGINE DATA_FOLDER
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ "${1:-}" = --with-daemon ]; then
  # Run by with_clamd.sh beside the daemon: two clamdscan runs, one after
  # the other, against it.
  shift
  source "$root/bench/jobs/measure.sh"
  first=$(best_seconds 1 clamdscan --config-file="$KORM_CLAMD_CONFIG" -i "$1")
  second=$(best_seconds 1 clamdscan --config-file="$KORM_CLAMD_CONFIG" -i "$1")
  echo "$first $second"
  exit 0
fi

build=$(realpath "$1") null_engine=$(realpath "$2") data=$(realpath -m "$3")
source "$root/bench/clamav/inputs.sh"
source "$root/bench/jobs/measure.sh"
kormscan_inputs "$build"
once() { best_seconds 1 "$@"; }
short() { seconds_digits=3 best_seconds 5 "$@"; }  # a run under a second: one alone is noise
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# A copy of the tree that this script may change, and a cache of its own.
copy=$data/cache-tree cache=$data/cache
rm -rf "$copy" "$cache"
cp -a "$tree" "$copy"
files=$(find "$copy" -type f | wc -l)
processors=$(nproc)
# The files to change: every hundredth, in name order.
mapfile -t changed < <(find "$copy" -type f | sort | awk 'NR % 100 == 0')

# kormscan beside the null engine, which answers every request at once.
walker=$data/null-kormscan
rm -rf "$walker"
mkdir -p "$walker"
cp -a "$kormscan" "$build"/bin/libkormw32.so* "$walker/"
cp "$null_engine" "$walker/KORMW32X.DLL"
"$walker/kormscan" -j 1 --no-cache --recurse --quiet "$copy" >/dev/null 2>&1 || true  # warm the page cache
walk=$(short "$walker/kormscan" -j 1 --no-cache --recurse --quiet "$copy")
# The tree's doc folder holds no finding: a rescan of it loads no database.
walk_doc=$(short "$walker/kormscan" -j 1 --no-cache --recurse --quiet "$copy/doc")
# What a run pays at its first file the cache does not serve: libclamav loads and compiles the database.
mkdir -p "$data/empty"
open=$(short "$kormscan" -j 1 -d "$database" --no-cache --quiet "$data/empty")

declare -A seconds
for jobs in 1 "$processors"; do
  rm -rf "$cache"
  scan=("$kormscan" -j "$jobs" -d "$database" --cache "$cache" --recurse --quiet "$copy")
  seconds[first,$jobs]=$(once "${scan[@]}")
  seconds[second,$jobs]=$(short "${scan[@]}")
  # What every run pays before its first file: libclamav's own start, the
  # engine's key (every byte of the database digested) and the cache read.
  seconds[key,$jobs]=$(short "${scan[@]::${#scan[@]}-1}" "$data/empty")
  for file in "${changed[@]}"; do printf 'changed\n' >>"$file"; done
  seconds[changed,$jobs]=$(once "${scan[@]}")
  # Best of five: files changed just before the last scan were too fresh to keep.
  seconds[doc,$jobs]=$(short "${scan[@]::${#scan[@]}-1}" "$copy/doc")
done
cached=$("${scan[@]}" 2>/dev/null | sed -n 's/^cached //p' || true)

clam_first=$(once clamscan -d "$database" -r -i --no-summary "$copy")
clam_second=$(once clamscan -d "$database" -r -i --no-summary "$copy")
clamd=$(command -v clamd || echo /usr/sbin/clamd)
read -r clamd_first clamd_second < <(bash "$root/tests/clamav/with_clamd.sh" "$clamd" "$data/clamd" \
  --database "$database" bash "$0" --with-daemon "$copy" | tail -n 1)

j=$processors
echo
echo "Tree: $files files (the ClamAV benchmarks' tree), ${#changed[@]} of them changed for the third run; one run each, the best of five under a second."
echo
echo "| run | -j 1, seconds | -j $j, seconds |"
echo "|---|---|---|"
echo "| kormscan -d DB, first scan (empty cache) | ${seconds[first,1]} | ${seconds[first,$j]} |"
echo "| kormscan -d DB, second scan, unchanged tree | ${seconds[second,1]} | ${seconds[second,$j]} |"
echo "| kormscan -d DB, after 1% of the files changed | ${seconds[changed,1]} | ${seconds[changed,$j]} |"
echo "| kormscan -d DB, second scan of doc/ (no finding: no database loaded) | ${seconds[doc,1]} | ${seconds[doc,$j]} |"
echo "| the walk alone (null engine) | $walk | |"
echo "| the walk of doc/ alone (null engine) | $walk_doc | |"
echo "| kormscan -d DB on an empty folder, the cache on: no load, the engine's key alone | ${seconds[key,1]} | ${seconds[key,$j]} |"
echo "| kormscan -d DB on an empty folder: the database loaded | $open | |"
echo "| clamscan -d DB -r, first / second run | $clam_first / $clam_second | |"
echo "| clamdscan, one daemon, first / second run | $clamd_first / $clamd_second | |"
echo
echo "- second scan at -j 1: $(ratio "${seconds[second,1]}" "$walk") times the walk alone," \
     "$(ratio "$(awk -v a="${seconds[second,1]}" -v b="$open" 'BEGIN { printf "%.2f", a - b }')" "$walk") times without the database's load;" \
     "clamscan's second run takes $(ratio "$clam_second" "${seconds[second,1]}") times as long," \
     "clamdscan's second $(ratio "$clamd_second" "${seconds[second,1]}") times."
echo "- second scan of doc/ at -j 1: $(ratio "${seconds[doc,1]}" "$walk_doc") times its walk alone," \
     "$(ratio "$(awk -v a="${seconds[doc,1]}" -v b="${seconds[key,1]}" 'BEGIN { printf "%.2f", a - b }')" "$walk_doc") times without the engine's key."
echo "- the last scan's summary: cached $cached"
