#!/usr/bin/env bash
# The shared library's C exports are exactly the functions of src/api/*.exports.
set -euo pipefail
library=$1
api_dir=$2
expected=$(grep -hv '^#' "$api_dir"/*.exports | awk 'NF { print $1 }' | sort)
actual=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | grep -v '^_Z' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exports differ (< listed, > exported):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$expected" | wc -l) C exports match the lists"
