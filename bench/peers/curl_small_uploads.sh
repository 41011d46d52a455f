#!/usr/bin/env bash
# The curl baseline of many small uploads: one multipart request per file,
# one curl process per file, in a loop.
# Usage: curl_small_uploads.sh BASE PARENT_ID FILE... (token from $BENCH_TOKEN)
set -euo pipefail
base=$1 parent=$2
shift 2
boundary=bench_boundary_4e1f
for file in "$@"; do
  name=${file##*/}
  {
    printf -- '--%s\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n' "$boundary"
    printf '{"name":"%s","parents":["%s"]}' "$name" "$parent"
    printf '\r\n--%s\r\nContent-Type: application/octet-stream\r\n\r\n' "$boundary"
    cat "$file"
    printf '\r\n--%s--' "$boundary"
  } | curl -sS -f -o /dev/null -H "Authorization: Bearer $BENCH_TOKEN" \
    -H "Content-Type: multipart/related; boundary=$boundary" --data-binary @- \
    "$base/upload/drive/v3/files?uploadType=multipart"
done
