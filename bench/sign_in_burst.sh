#!/usr/bin/env bash
# Memory of the server while N people sign in at the same moment (each with
# their own account and client address, so the sign-in throttle lets all of
# them try): the peak RSS and PSS sampled every 20 ms, the answers by status
# and the time the burst took. Loopback only.
#
#   bench/sign_in_burst.sh [BINARY [BASELINE_BINARY]]
#
# Environment: PEOPLE (default 100), SERVER_CPUS (default 4-7).
set -euo pipefail
cd "$(dirname "$0")/.."

PEOPLE="${PEOPLE:-100}"
SERVER_CPUS="${SERVER_CPUS:-4-7}"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

burst() {
  local bin="$1" data port url pid
  data="$(mktemp -d /tmp/harvella-burst-XXXXXX)"
  port="$(free_port)"
  url="http://127.0.0.1:$port"
  # The accounts, made through the database directly by the admin command.
  seq "$PEOPLE" | xargs -P4 -I{} env HARVELLA_PASSWORD=burst-password-1 "$bin" admin create-user \
    --email "p{}@example.com" --role super_admin --name "P {}" --data "$data" >/dev/null
  taskset -c "$SERVER_CPUS" "$bin" serve --port "$port" --data "$data" --base-url "$url" \
    --trusted-proxy 127.0.0.1 >"$data/server.log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do curl -fs "$url/healthz" >/dev/null && break; sleep 0.1; done
  local idle
  idle="$(awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { printf "RSS %d MB, PSS %d MB", r / 1024, p / 1024 }' "/proc/$pid/smaps_rollup")"
  # Peak memory while the burst runs.
  (
    peak_r=0 peak_p=0
    while kill -0 "$pid" 2>/dev/null && [ ! -e "$data/done" ]; do
      read -r r p < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { print r, p }' "/proc/$pid/smaps_rollup")
      [ "$r" -gt "$peak_r" ] && peak_r=$r
      [ "$p" -gt "$peak_p" ] && peak_p=$p
      sleep 0.02
    done
    echo "$((peak_r / 1024)) $((peak_p / 1024))" >"$data/peak"
  ) &
  local sampler=$! start end
  start="$(date +%s.%N)"
  seq "$PEOPLE" | xargs -P"$PEOPLE" -I{} curl -s -o /dev/null -w '%{http_code}\n' --max-time 60 \
    -H 'Content-Type: application/json' -H "X-Forwarded-For: 10.9.$(( RANDOM % 200 )).{}" \
    -d '{"email":"p{}@example.com","password":"burst-password-1"}' "$url/auth/v1/token" \
    >"$data/codes"
  end="$(date +%s.%N)"
  touch "$data/done"
  wait "$sampler"
  read -r pr pp <"$data/peak"
  echo "| $bin | $PEOPLE | $(sort "$data/codes" | uniq -c | awk '{ printf "%s×%s ", $1, $2 }')| $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f s", b - a }') | $idle | RSS $pr MB, PSS $pp MB |"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
}

echo "| build | sign-ins at once | answers | burst took | idle | peak during the burst |"
echo "|---|---:|---|---:|---|---|"
burst "${1:-build/harvella}"
[ -n "${2:-}" ] && burst "$2"
exit 0
