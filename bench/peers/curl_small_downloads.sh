#!/usr/bin/env bash
# The curl baseline of many small downloads: one curl process per file, in a loop.
# Usage: curl_small_downloads.sh BASE OUT_DIR IDS_FILE (token from $BENCH_TOKEN)
set -euo pipefail
base=$1 out=$2 ids=$3
while read -r id; do
  curl -sS -f -o "$out/$id" -H "Authorization: Bearer $BENCH_TOKEN" \
    "$base/drive/v3/files/$id?alt=media"
done <"$ids"
