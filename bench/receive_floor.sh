#!/usr/bin/env bash
# "kvdise receive" of a ~220 MB recording (1,400-byte datagrams, and 100-byte
# ones) into a pcap and into /dev/null, against the I/O floor: cat of the same
# file into a file on the same file system. The runs are interleaved in
# rounds, so that every ratio is taken between runs that met the same load;
# each ratio is printed as the median of the rounds with the lowest and the
# highest beside it, and the machine's load (1-minute average) before and
# after. With a second tool (BASE, the same tool built from an earlier
# commit) its runs join the rounds, and the before/after pairs are printed
# from the same run. Then mpe-stream --count 200000 against cat of its output,
# with its minor page faults and brk calls.
# usage: receive_floor.sh KVDISE [ROUNDS [BASE]]
set -euo pipefail
kvdise=$1
rounds=${2:-7}
base=${3:-}
dir=${KVDISE_FLOOR_DIR:-/dev/shm}
[ -d "$dir" ] && [ -w "$dir" ] || dir=$(dirname "$kvdise")
work=$(mktemp -d "$dir/kvdise-floor-XXXXXX")
trap 'rm -rf "$work"' EXIT

load() { cut -d' ' -f1 /proc/loadavg; }

# Wall time of "$@" in seconds.
timed() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  awk -v ns="$(($(date +%s%N) - start))" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# median [lowest-highest] of the numbers on standard input
spread() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "-"; exit }
    printf "%.3f [%.3f-%.3f]", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

sizes=(1400 100)
declare -A count=([1400]=140000 [100]=1500000)
for size in "${sizes[@]}"; do
  "$kvdise" mpe-stream --out "$work/rec$size.ts" --count "${count[$size]}" --size "$size" \
    --no-progress >/dev/null
done

tools=(new)
[ -n "$base" ] && tools+=(base)
declare -A tool=([new]=$kvdise [base]=$base)

load_before=$(load)
results="$work/results"
: >"$results"
for round in $(seq "$rounds"); do
  for size in "${sizes[@]}"; do
    rec="$work/rec$size.ts"
    echo "$size cat $round $(timed sh -c "cat '$rec' > '$work/out'")" >>"$results"
    for t in "${tools[@]}"; do
      echo "$size $t-null $round $(timed "${tool[$t]}" receive --input "$rec" --pcap /dev/null \
        --no-progress)" >>"$results"
      echo "$size $t-pcap $round $(timed "${tool[$t]}" receive --input "$rec" --pcap "$work/out" \
        --no-progress)" >>"$results"
    done
  done
done
load_after=$(load)

# Per round: the time of $2 over the time of $3 at size $1.
ratios() {
  awk -v s="$1" -v a="$2" -v b="$3" '$1 == s && $2 == a { x[$3] = $4 } $1 == s && $2 == b { y[$3] = $4 }
    END { for (r in x) if (r in y && y[r] > 0) print x[r] / y[r] }' "$results"
}
times() { awk -v s="$1" -v a="$2" '$1 == s && $2 == a { print $4 * 1000 }' "$results"; }

echo "receive floor (${count[1400]} datagrams of 1,400 B and ${count[100]} of 100 B, about" \
  "$(($(stat -c %s "$work/rec1400.ts") / 1000000)) MB each, in $dir; $rounds rounds," \
  "load $load_before before, $load_after after):"
echo "  median [lowest-highest] over the rounds"
for size in "${sizes[@]}"; do
  echo "  ${size}-byte datagrams:"
  printf '    %-40s %s ms\n' "cat into a file" "$(times "$size" cat | spread)"
  for t in "${tools[@]}"; do
    label=$([ "$t" = new ] && echo "kvdise" || echo "kvdise before")
    printf '    %-40s %s ms\n' "$label receive to /dev/null" "$(times "$size" "$t-null" | spread)"
    printf '    %-40s %s ms\n' "$label receive into a pcap" "$(times "$size" "$t-pcap" | spread)"
    printf '    %-40s %s\n' "$label pcap / cat" "$(ratios "$size" "$t-pcap" cat | spread)"
    printf '    %-40s %s\n' "$label /dev/null / cat" "$(ratios "$size" "$t-null" cat | spread)"
  done
  if [ -n "$base" ]; then
    printf '    %-40s %s\n' "pcap: after / before" "$(ratios "$size" new-pcap base-pcap | spread)"
    printf '    %-40s %s\n' "/dev/null: after / before" \
      "$(ratios "$size" new-null base-null | spread)"
  fi
done
echo "  (the general transport-stream toolkit that the goal for /dev/null is set against" \
  "is not among Debian's packages: that ratio is not measured here)"

# mpe-stream: 200,000 datagrams of 1,500 bytes against cat of what it wrote.
stream_round() {
  local t=$1 faults
  faults=$({ /usr/bin/time -f '%R' "${tool[$t]}" mpe-stream --out "$work/ms.ts" --count 200000 \
    --no-progress >/dev/null; } 2>&1 | tail -n 1)
  echo "$t-faults $faults" >>"$work/ms"
}
: >"$work/ms"
for round in $(seq "$rounds"); do
  for t in "${tools[@]}"; do
    echo "$t $round $(timed "${tool[$t]}" mpe-stream --out "$work/ms.ts" --count 200000 \
      --no-progress)" >>"$work/ms"
    [ -x /usr/bin/time ] && stream_round "$t"
    echo "cat-$t $round $(timed sh -c "cat '$work/ms.ts' > '$work/out'")" >>"$work/ms"
  done
done
echo "mpe-stream --count 200000 ($(($(stat -c %s "$work/ms.ts") / 1000000)) MB), load $(load):"
for t in "${tools[@]}"; do
  label=$([ "$t" = new ] && echo "mpe-stream" || echo "mpe-stream before")
  ratio=$(awk -v t="$t" '$1 == t { x[$2] = $3 } $1 == "cat-" t { y[$2] = $3 }
    END { for (r in x) if (r in y && y[r] > 0) print x[r] / y[r] }' "$work/ms" | spread)
  faults=$(awk -v t="$t-faults" '$1 == t { print $2 }' "$work/ms" | spread)
  brk="-"
  if command -v strace >/dev/null; then
    brk=$(strace -f -c -e trace=brk "${tool[$t]}" mpe-stream --out "$work/ms.ts" --count 200000 \
      --no-progress 2>&1 >/dev/null | awk '$NF == "brk" { print $4 }')
  fi
  printf '  %-40s %s (minor faults %s, brk calls %s)\n' "$label / cat" "$ratio" "$faults" \
    "${brk:--}"
done
