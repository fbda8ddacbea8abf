#!/usr/bin/env bash
# The server against a static reference in the same run: nginx answering the
# same bytes and headers as our /healthz and our style sheet (its Brotli copy),
# pinned to the same CPUs as the server, the load generator (wrk) pinned to
# others; signed-in pages as a multiple of our own /healthz. Every row runs
# ROUNDS times, the servers taking turns, and is printed with its CPU time per
# request (the server's user + system time over the row, all its threads; for
# nginx its workers') and its ratio to the reference of the same round.
#
#   bench/http_reference.sh [BINARY [BASELINE_BINARY]]
#
# Environment: SERVER_CPUS (default 4-7), LOAD_CPUS (default 8-11), DURATION
# (seconds a row, default 5), CONNS (default 100), ROUNDS (default 3), PAGES
# (signed-in pages, default "/master/items /store-orders /transfers /waste
# /audit /notifications /store-orders/new"), DATA (a data directory to serve,
# e.g. one kept by `harvella_bench orders-submit --keep`; both builds serve it,
# nothing is seeded and it is kept; default a fresh one per build). Loopback only. Needs wrk and nginx
# (installed with apt-get when missing and running as root).
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${1:-build/harvella}"
BASE="${2:-}"
SERVER_CPUS="${SERVER_CPUS:-4-7}"
LOAD_CPUS="${LOAD_CPUS:-8-11}"
DURATION="${DURATION:-5}"
CONNS="${CONNS:-100}"
ROUNDS="${ROUNDS:-3}"
DATA_DIR="${DATA:-}"
PAGES="${PAGES:-/master/items /store-orders /transfers /waste /audit /notifications /store-orders/new}"
ENC="br, gzip"

need() {
  command -v "$1" >/dev/null && return
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y "$2" >/dev/null
  else
    echo "http_reference.sh: needs $1 (apt-get install $2)" >&2
    exit 1
  fi
}
need wrk wrk
need nginx nginx-light
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

ncpus() { taskset -c "$1" nproc; }
WRK_THREADS="$(ncpus "$LOAD_CPUS")"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# CPU ticks (user + system) of processes, summed.
ticks() {
  local t=0 p
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    t=$((t + $(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$p/stat")))
  done
  echo "$t"
}
HZ="$(getconf CLK_TCK)"

declare -A URLS COOKIES ASSETS PIDS DATAS

# start NAME BINARY: our server on a fresh SQLite data directory, master data
# seeded, an administrator signed in.
start() {
  local name="$1" bin="$2" DATA URL port jar csrf
  if [ -n "${DATA_DIR:-}" ]; then DATA="$DATA_DIR"; else DATA="$(mktemp -d /tmp/harvella-ref-XXXXXX)"; fi
  port="$(free_port)"
  URL="http://127.0.0.1:$port"
  HARVELLA_PASSWORD=bench-password-1 "$bin" admin create-user --email reference@example.com \
    --role super_admin --name Bench --data "$DATA" >/dev/null 2>&1 || true
  taskset -c "$SERVER_CPUS" "$bin" serve --port "$port" --data "$DATA" --base-url "$URL" \
    >"/tmp/harvella-ref-$name.log" 2>&1 &
  PIDS[$name]=$!
  for _ in $(seq 100); do curl -fs "$URL/healthz" >/dev/null && break; sleep 0.1; done
  jar="$DATA/cookies-$name"
  csrf="$(curl -fs -c "$jar" "$URL/login" | sed -n 's/.*name="_csrf" value="\([^"]*\)".*/\1/p' | head -1)"
  curl -fs -b "$jar" -c "$jar" -o /dev/null --data-urlencode "_csrf=$csrf" \
    --data-urlencode email=reference@example.com --data-urlencode password=bench-password-1 "$URL/login"
  csrf="$(awk '$6 == "harvella_csrf" { print $7 }' "$jar")"
  [ -n "$DATA_DIR" ] || curl -fs -b "$jar" -c "$jar" -o /dev/null --data-urlencode "_csrf=$csrf" "$URL/setup/seed"
  COOKIES[$name]="$(awk '!/^#/ || /^#HttpOnly_/ { if (NF >= 7) printf "%s=%s; ", $6, $7 }' "$jar")"
  ASSETS[$name]="$(curl -fs -H "Cookie: ${COOKIES[$name]}" "$URL/master/items" |
    grep -o '/assets/bootstrap/[A-Za-z0-9]*/css/bootstrap[.a-z]*css' | head -1)"
  URLS[$name]="$URL" DATAS[$name]="$DATA"
  echo "# $name: $bin on $URL (CPUs $SERVER_CPUS)" >&2
}

# The static reference: nginx with the same answers, copied from our server.
start_nginx() {
  local dir port url
  dir="$(mktemp -d /tmp/harvella-nginx-XXXXXX)"
  port="$(free_port)"
  url="${URLS[current]}"
  curl -fs "$url/healthz" >"$dir/healthz"
  curl -fs -H "Accept-Encoding: br" "$url${ASSETS[current]}" >"$dir/asset"
  # The headers our server sends with each, but those nginx makes itself.
  headers() {
    curl -fs -o /dev/null -D - -H "Accept-Encoding: br" "$1" | tr -d '\r' | tail -n +2 |
      grep -viE '^(content-length|content-type|connection|date|server|$)' |
      sed -E 's/^([^:]+): (.*)$/add_header \1 "\2" always;/'
  }
  chmod 755 "$dir" && chmod 644 "$dir/healthz" "$dir/asset"  # nginx's workers read them
  local hz_headers as_headers
  hz_headers="$(headers "$url/healthz")"
  as_headers="$(headers "$url${ASSETS[current]}")"
  local n
  n="$(ncpus "$SERVER_CPUS")"
  cat >"$dir/nginx.conf" <<EOF
worker_processes $n;
pid $dir/nginx.pid;
error_log $dir/error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log off;
  server_tokens off;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$port;
    location = /healthz { default_type application/json; $hz_headers
      alias $dir/healthz; }
    location = /asset { default_type text/css; $as_headers
      alias $dir/asset; }
  }
}
EOF
  taskset -c "$SERVER_CPUS" nginx -c "$dir/nginx.conf" -p "$dir" 2>"$dir/start.log" &
  PIDS[nginx]=$!
  for _ in $(seq 50); do curl -fs "http://127.0.0.1:$port/healthz" >/dev/null && break; sleep 0.1; done
  URLS[nginx]="http://127.0.0.1:$port" DATAS[nginx]="$dir" ASSETS[nginx]=/asset COOKIES[nginx]=""
  echo "# nginx reference on http://127.0.0.1:$port (CPUs $SERVER_CPUS, $n workers)" >&2
}

pids_of() {
  if [ "$1" = nginx ]; then
    echo "${PIDS[nginx]}" $(pgrep -P "${PIDS[nginx]}" || true)
  else
    echo "${PIDS[$1]}"
  fi
}

# measure NAME PATH: prints "requests/s cpu-µs-per-request p50 p99".
measure() {
  local name="$1" path="$2" out before after rps reqs
  [ "$path" = asset ] && path="${ASSETS[$name]}"
  local pids
  pids="$(pids_of "$name")"
  before="$(ticks $pids)"
  out="$(taskset -c "$LOAD_CPUS" wrk -t"$WRK_THREADS" -c"$CONNS" -d"${DURATION}s" --latency \
    --timeout 5s -H "Cookie: ${COOKIES[$name]}" -H "Accept-Encoding: $ENC" "${URLS[$name]}$path" 2>&1)"
  after="$(ticks $pids)"
  rps="$(awk '/^Requests\/sec/ {print $2}' <<<"$out")"
  reqs="$(awk '/requests in/ {print $1}' <<<"$out")"
  local p50 p99 bad
  p50="$(awk '$1 == "50%" {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  bad="$(sed -n 's/.*Non-2xx or 3xx responses: \([0-9]*\).*/\1/p' <<<"$out")"
  [ -n "$bad" ] && echo "# $name $path: $bad answers were not 2xx/3xx" >&2
  awk -v r="$rps" -v n="$reqs" -v t=$((after - before)) -v hz="$HZ" -v a="$p50" -v b="$p99" \
    'BEGIN { printf "%.0f %.1f %s %s\n", r, (n > 0 ? t / hz * 1e6 / n : 0), a, b }'
}

row() {  # row WHAT BUILD rps cpu p50 p99 ratio REF
  printf "| %-20s | %-9s | %10s | %8s | %8s | %8s | %6s × %-9s |\n" "$@"
}

labels=(current)
[ -n "$BASE" ] && labels+=(baseline)
# Whatever happens, the servers started here end with the script.
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
start current "$BIN"
[ -n "$BASE" ] && start baseline "$BASE"
start_nginx
# Warm-up: the first views fill the template and asset caches.
for l in "${labels[@]}"; do
  for p in asset /healthz $PAGES; do
    [ "$p" = asset ] && p="${ASSETS[$l]}"
    taskset -c "$LOAD_CPUS" wrk -t1 -c4 -d1s -H "Cookie: ${COOKIES[$l]}" -H "Accept-Encoding: $ENC" \
      "${URLS[$l]}$p" >/dev/null
  done
done

echo "| what                 | server    | requests/s | cpu µs   | p50      | p99      | ratio              |"
echo "|----------------------|-----------|-----------:|---------:|---------:|---------:|-------------------:|"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
for round in $(seq "$ROUNDS"); do
  order=("${labels[@]}")
  [ $((round % 2)) -eq 0 ] && order=($(printf '%s\n' "${labels[@]}" | tac))
  for what in /healthz asset; do
    declare -A got=()
    servers=(nginx "${order[@]}")
    [ $((round % 2)) -eq 0 ] && servers=("${order[@]}" nginx)
    for s in "${servers[@]}"; do got[$s]="$(measure "$s" "$what")"; done
    read -r nr nc np50 np99 <<<"${got[nginx]}"
    row "$what" nginx "$nr" "$nc" "$np50" "$np99" 1 static
    for s in "${order[@]}"; do
      read -r r c p50 p99 <<<"${got[$s]}"
      row "$what" "$s" "$r" "$c" "$p50" "$p99" "$(ratio "$r" "$nr")" static
    done
  done
  for s in "${order[@]}"; do
    read -r hr _ <<<"$(measure "$s" /healthz)"
    for p in $PAGES; do
      read -r r c p50 p99 <<<"$(measure "$s" "$p")"
      row "$p" "$s" "$r" "$c" "$p50" "$p99" "$(ratio "$r" "$hr")" /healthz
    done
  done
done

# Memory of our servers after the page load (kB).
for s in "${labels[@]}"; do
  awk -v s="$s" '/^(Rss|Pss):/ { v[$1] = $2 } END { printf "# %s after the page load: RSS %d MB, PSS %d MB\n", s, v["Rss:"] / 1024, v["Pss:"] / 1024 }' \
    "/proc/${PIDS[$s]}/smaps_rollup" >&2
done

for s in "${labels[@]}" nginx; do
  kill "${PIDS[$s]}" 2>/dev/null || true
  wait "${PIDS[$s]}" 2>/dev/null || true
  [ -n "$DATA_DIR" ] && [ "${DATAS[$s]}" = "$DATA_DIR" ] && continue
  rm -rf "${DATAS[$s]}"
done
exit 0
