#!/usr/bin/env bash
# The curl baseline of a resumable upload: opens a session, then PUTs the
# file in CHUNK_BYTES pieces, one curl process per chunk, each read with dd.
# Usage: curl_resumable_upload.sh BASE FILE PARENT_ID NAME CHUNK_BYTES [curl options...]
# The bearer token comes from $BENCH_TOKEN.
set -euo pipefail
base=$1 file=$2 parent=$3 name=$4 chunk=$5
shift 5
size=$(stat -c %s "$file")
auth="Authorization: Bearer $BENCH_TOKEN"
location=$(curl -sS -f "$@" -X POST -D - -o /dev/null -H "$auth" \
  -H "Content-Type: application/json; charset=UTF-8" \
  -H "X-Upload-Content-Type: application/octet-stream" \
  -H "X-Upload-Content-Length: $size" \
  --data-binary "{\"name\":\"$name\",\"parents\":[\"$parent\"]}" \
  "$base/upload/drive/v3/files?uploadType=resumable" |
  tr -d '\r' | awk 'tolower($1) == "location:" { print $2 }')
[ -n "$location" ] || { echo "no session location" >&2; exit 1; }
offset=0
while [ "$offset" -lt "$size" ]; do
  n=$(( size - offset < chunk ? size - offset : chunk ))
  last=$(( offset + n - 1 ))
  code=$(dd if="$file" bs=4M iflag=skip_bytes,count_bytes skip="$offset" count="$n" status=none |
    curl -sS "$@" -X PUT -T - -H "$auth" -H "Expect:" -H "Content-Length: $n" \
      -H "Content-Range: bytes $offset-$last/$size" -o /dev/null -w '%{http_code}' "$location")
  if [ "$last" -lt $(( size - 1 )) ]; then
    [ "$code" = 308 ] || { echo "chunk at $offset answered $code" >&2; exit 1; }
  else
    [ "$code" = 200 ] || [ "$code" = 201 ] || { echo "last chunk answered $code" >&2; exit 1; }
  fi
  offset=$(( offset + n ))
done
