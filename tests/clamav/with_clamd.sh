#!/usr/bin/env bash
# Runs a command beside a clamd of its own: makes the samples and databases
# in FOLDER (or takes the database folder DB), starts clamd (config from
# clamd.conf.in: a socket in FOLDER, TCP on a free loopback port), waits until
# it answers PING, runs the command with KORM_CLAMD_PORT, KORM_CLAMD_CONFIG,
# KORM_CLAMD_PID and KORM_SAMPLES set, and ends the daemon by its process id
# whatever the command did.
#   with_clamd.sh CLAMD FOLDER [--database DB] [--threads N] COMMAND...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
clamd="$1"
folder="$2"
shift 2

database="$folder/db"
if [ "${1:-}" = --database ]; then
  database="$2"
  shift 2
fi
threads=4
if [ "${1:-}" = --threads ]; then
  threads="$2"
  shift 2
fi
rm -rf "$folder"
mkdir -p "$folder"
[ "$database" != "$folder/db" ] || python3 "$here/make_samples.py" "$folder"

pid=""
stop() {
  if [ -n "$pid" ]; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}
trap stop EXIT

free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  return 1
}

pong() {
  local reply
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf 'zPING\0' >&3
  IFS= read -r -d '' -t 5 reply <&3 || true
  exec 3<&-
  [ "$reply" = PONG ]
}

port="$(free_port)"
sed -e "s|@FOLDER@|$folder|g" -e "s|@PORT@|$port|g" -e "s|@DATABASE@|$database|g" -e "s|^MaxThreads .*|MaxThreads $threads|" \
  "$here/clamd.conf.in" >"$folder/clamd.conf"
"$clamd" --config-file="$folder/clamd.conf" >"$folder/clamd.out" 2>&1 &
pid=$!
# Bounded: a daemon that never answers fails the run, it does not hang it.
for _ in $(seq 2400); do
  pong "$port" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { cat "$folder/clamd.out" >&2; exit 1; }
  sleep 0.05
done
pong "$port" 2>/dev/null || { echo "clamd did not answer" >&2; exit 1; }

export KORM_CLAMD_PORT="$port" KORM_CLAMD_CONFIG="$folder/clamd.conf" KORM_CLAMD_PID="$pid" KORM_SAMPLES="$folder"
"$@"
