#!/usr/bin/env bash
# HTTP throughput and latency of the server with wrk, on loopback: /healthz, a
# static asset and a signed-in list page (/master/items), each at 100 and 500
# kept-alive connections, with and without "Accept-Encoding: br, gzip".
#
#   bench/http_bench.sh [BINARY [BASELINE_BINARY]]
#
# BINARY defaults to build/harvella. With BASELINE_BINARY (an older build) both
# servers run side by side and every row is measured on one and then at once on
# the other, so that both see the same load of a shared machine. Environment:
# DURATION (seconds per row, default 10), THREADS (wrk threads, default 2),
# CONNS (default "100 500"), PATHS (default "/healthz asset /master/items";
# "asset" stands for the style sheet), ROUNDS (each row this many times,
# alternating the builds, default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${1:-build/harvella}"
BASE="${2:-}"
DURATION="${DURATION:-10}"
THREADS="${THREADS:-2}"
CONNS="${CONNS:-100 500}"

command -v wrk >/dev/null || {
  echo "http_bench.sh: needs wrk (apt-get install wrk)" >&2
  exit 1
}
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

declare -A URLS COOKIES ASSETS PIDS DATAS

# start NAME BINARY: a server on a fresh SQLite data directory with the master
# data seeded and an administrator signed in; records its URL, COOKIE, ASSET,
# PID and DATA under NAME.
start() {
  local name="$1" bin="$2"
  local DATA URL COOKIE ASSET port
  DATA="$(mktemp -d /tmp/harvella-bench-XXXXXX)"
  port="$(free_port)"
  URL="http://127.0.0.1:$port"
  HARVELLA_PASSWORD=bench-password-1 "$bin" admin create-user --email bench@example.com \
    --role super_admin --name Bench --data "$DATA" >/dev/null
  "$bin" serve --port "$port" --data "$DATA" --base-url "$URL" >"$DATA/server.log" 2>&1 &
  PIDS[$name]=$!
  for _ in $(seq 100); do curl -fs "$URL/healthz" >/dev/null && break; sleep 0.1; done
  local jar="$DATA/cookies" csrf
  csrf="$(curl -fs -c "$jar" "$URL/login" | sed -n 's/.*name="_csrf" value="\([^"]*\)".*/\1/p' | head -1)"
  curl -fs -b "$jar" -c "$jar" -o /dev/null --data-urlencode "_csrf=$csrf" \
    --data-urlencode email=bench@example.com --data-urlencode password=bench-password-1 "$URL/login"
  # Signing in renews the form token.
  csrf="$(awk '$6 == "harvella_csrf" { print $7 }' "$jar")"
  curl -fs -b "$jar" -c "$jar" -o /dev/null --data-urlencode "_csrf=$csrf" "$URL/setup/seed"
  COOKIE="$(awk '!/^#/ || /^#HttpOnly_/ { if (NF >= 7) printf "%s=%s; ", $6, $7 }' "$jar")"
  ASSET="$(curl -fs -H "Cookie: $COOKIE" "$URL/master/items" |
    grep -o '/assets/bootstrap/[A-Za-z0-9]*/css/bootstrap[.a-z]*css' | head -1)"
  local rows
  rows="$(curl -fs -H "Cookie: $COOKIE" "$URL/master/items" | grep -c '<tr' || true)"
  echo "# $name: $bin on $URL, asset $ASSET, list page with $rows table rows" >&2
  URLS[$name]="$URL" COOKIES[$name]="$COOKIE" ASSETS[$name]="$ASSET" DATAS[$name]="$DATA"
  # Warm-up: first views fill the template and asset caches.
  wrk -t1 -c10 -d2s -H "Cookie: $COOKIE" -H "Accept-Encoding: br, gzip" "$URL/master/items" >/dev/null
  wrk -t1 -c10 -d1s -H "Accept-Encoding: br, gzip" "$URL$ASSET" >/dev/null
}

stop() {
  local name="$1"
  kill "${PIDS[$name]}" 2>/dev/null || true
  wait "${PIDS[$name]}" 2>/dev/null || true
  rm -rf "${DATAS[$name]}"
}

# run LABEL CONNS PATH ENCODING: one wrk row.
run() {
  local label="$1" c="$2" path="$3" enc="$4" out
  [ "$path" = asset ] && path="${ASSETS[$label]}"
  local args=(-t"$THREADS" -c"$c" -d"${DURATION}s" --latency --timeout 5s -H "Cookie: ${COOKIES[$label]}")
  [ -n "$enc" ] && args+=(-H "Accept-Encoding: $enc")
  out="$(wrk "${args[@]}" "${URLS[$label]}$path" 2>&1)"
  local rps p50 p99 timeouts errors bytes
  rps="$(awk '/^Requests\/sec/ {print $2}' <<<"$out")"
  p50="$(awk '$1 == "50%" {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  timeouts="$(sed -n 's/.*timeout \([0-9]*\).*/\1/p' <<<"$out")"
  errors="$(sed -n 's/.*Non-2xx or 3xx responses: \([0-9]*\).*/\1/p' <<<"$out")"
  bytes="$(awk '/^Transfer\/sec/ {print $2}' <<<"$out")"
  local shown="$path" encShown="none"
  [[ "$path" == /assets/* ]] && shown="bootstrap.css"
  [ -n "$enc" ] && encShown="br,gzip"
  printf "| %-9s | %-14s | %4s | %-8s | %10s | %8s | %8s | %8s | %5s | %6s |\n" "$label" \
    "$shown" "$c" "$encShown" "$rps" "$p50" "$p99" "$bytes" "${timeouts:-0}" "${errors:-0}"
}

labels=(current)
[ -n "$BASE" ] && labels+=(baseline)
start current "$BIN"
[ -n "$BASE" ] && start baseline "$BASE"

echo "| build     | path           | conn | encoding | requests/s |   p50    |   p99    | transfer | t/o   | non-2xx |"
echo "|-----------|----------------|------|----------|-----------:|---------:|---------:|---------:|------:|-------:|"
for path in ${PATHS:-/healthz asset /master/items}; do
  for c in $CONNS; do
    for enc in "" "br, gzip"; do
      for round in $(seq "${ROUNDS:-1}"); do
        # Alternate which build goes first from round to round.
        order=("${labels[@]}")
        [ $((round % 2)) -eq 0 ] && [ "${#labels[@]}" -eq 2 ] && order=(baseline current)
        for label in "${order[@]}"; do run "$label" "$c" "$path" "$enc"; done
      done
    done
  done
done
for label in "${labels[@]}"; do stop "$label"; done
exit 0
