# The ClamAV benchmarks' inputs, made once per data folder: a generated
# database and a tree (a copy of /usr/share/doc and generated archives).
# Sourced with data set; sets database and tree.
clamav_inputs() {
  local here
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  database=$data/clamav-db tree=$data/clamav-tree
  if [ ! -f "$data/.clamav-inputs" ]; then
    echo "making the ClamAV inputs in $data" >&2
    rm -rf "$database" "$tree"
    python3 "$here/make_inputs.py" database "$database"
    mkdir -p "$tree"
    # Links resolved: kormscan follows file links and clamscan does not, so
    # a tree with links would not be the same work for both.
    cp -rL /usr/share/doc "$tree/doc" 2>/dev/null || true
    python3 "$here/make_inputs.py" archives "$tree/archives"
    touch "$data/.clamav-inputs"
  fi
}

# kormscan of the build folder, checked, and the inputs in data: the start
# of every kormscan benchmark. Sets kormscan, database and tree.
kormscan_inputs() {  # build
  kormscan=$1/bin/kormscan
  [ -x "$kormscan" ] || { echo "no kormscan in $1/bin" >&2; exit 1; }
  mkdir -p "$data"
  clamav_inputs
}
