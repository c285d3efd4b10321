#!/usr/bin/env bash
# "kvdise receive" of a ~200 MB recording into a pcap against the I/O floor:
# cat of the same file into a file on the same file system. Prints the best
# of a few runs of each and their ratio (the goal: at most 1.3).
# usage: receive_floor.sh KVDISE [RUNS]
set -euo pipefail
kvdise=$1
runs=${2:-5}
dir=${KVDISE_FLOOR_DIR:-/dev/shm}
[ -d "$dir" ] && [ -w "$dir" ] || dir=$(dirname "$kvdise")
work=$(mktemp -d "$dir/kvdise-floor-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$kvdise" mpe-stream --out "$work/recording.ts" --count 116000 --size 1500 --no-progress >/dev/null

# Best wall time in seconds of "$@" over $runs runs.
best() {
  local fastest="" t start
  for _ in $(seq "$runs"); do
    rm -f "$work/out"
    start=$(date +%s%N)
    "$@" >/dev/null
    t=$(( $(date +%s%N) - start ))
    if [ -z "$fastest" ] || [ "$t" -lt "$fastest" ]; then fastest=$t; fi
  done
  awk -v ns="$fastest" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

copy() { cat "$work/recording.ts" > "$work/out"; }
floor=$(best copy)
pcap=$(best "$kvdise" receive --input "$work/recording.ts" --pcap "$work/out" --no-progress)
null=$(best "$kvdise" receive --input "$work/recording.ts" --pcap /dev/null --no-progress)
size=$(stat -c %s "$work/recording.ts")
echo "receive floor ($((size / 1000000)) MB recording in $dir, best of $runs):"
echo "  cat into a file             $floor s"
echo "  kvdise receive into a pcap  $pcap s"
echo "  kvdise receive to /dev/null $null s"
awk -v p="$pcap" -v f="$floor" 'BEGIN { printf "  pcap / cat ratio            %.2f (goal <= 1.30)\n", p / f }'
