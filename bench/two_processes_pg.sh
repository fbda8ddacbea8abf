#!/usr/bin/env bash
# Two processes writing into one PostgreSQL at once, then the ledger checked:
# a throw-away PostgreSQL 15 (as bench/run_pg.sh), a ledger loaded once, then
# two processes posting 40-line receipts for MINUTES minutes into the same
# branches and items (both draw the same receipts: the same balance rows at
# the same moments), while two `harvella serve`
# processes on the same database answer requests that read it; at the end
# `harvella verify` must find every balance equal to its movements.
#
#   bench/two_processes_pg.sh                 # 10 minutes, 100,000 rows loaded first
#   MINUTES=1 ROWS=20000 bench/two_processes_pg.sh
#
# Environment: BUILD_DIR (default build-bench), MINUTES, ROWS, PG_BIN.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-bench}"
BENCH="$BUILD_DIR/harvella_bench"
SERVER="$BUILD_DIR/harvella"
MINUTES="${MINUTES:-10}"
ROWS="${ROWS:-100000}"
. scripts/lib/throwaway_pg.sh

for bin in "$BENCH" "$SERVER"; do
  [ -x "$bin" ] || {
    echo "two_processes_pg.sh: $bin not built (cmake --build $BUILD_DIR)" >&2
    exit 1
  }
done

start_throwaway_pg two_processes_pg harvella_bench -c synchronous_commit=off -c max_connections=200
WORK="$(mktemp -d /tmp/harvella-two.XXXXXX)"
SERVERS=()
finish() {
  for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
  stop_throwaway_pg
}
trap finish EXIT INT TERM

echo "loading $ROWS ledger rows"
"$BENCH" ledger --engine postgresql --url "$PG_URL" --rows "$ROWS" --receipts 10 --rounds 1 \
  >"$WORK/load.log"

# Two servers on the same database, each asked to read it all along.
for port in 18731 18732; do
  "$SERVER" serve --port "$port" --host 127.0.0.1 --data "$WORK/data-$port" \
    --database "$PG_URL" >"$WORK/serve-$port.log" 2>&1 &
  SERVERS+=("$!")
done
for port in 18731 18732; do
  for _ in $(seq 1 100); do
    curl -fsS "http://127.0.0.1:$port/healthz?deep=1" >/dev/null 2>&1 && break
    sleep 0.1
  done
done

deadline=$((SECONDS + MINUTES * 60))
writer() {
  local n=0 failed=0
  while [ "$SECONDS" -lt "$deadline" ]; do
    if "$BENCH" ledger --engine postgresql --url "$PG_URL" --reuse --receipts-only \
      --receipts 200 --rounds 1 >>"$WORK/writer-$1.log" 2>&1; then
      n=$((n + 200))
    else
      failed=$((failed + 1))
    fi
  done
  echo "$n $failed" >"$WORK/writer-$1.count"
}
reader() {
  local ok=0 failed=0
  while [ "$SECONDS" -lt "$deadline" ]; do
    if curl -fsS "http://127.0.0.1:$1/healthz?deep=1" >/dev/null 2>&1; then ok=$((ok + 1)); else failed=$((failed + 1)); fi
    sleep 0.05
  done
  echo "$ok $failed" >"$WORK/reader-$1.count"
}
echo "two writers and two servers for $MINUTES minute(s)"
writer 1 &
w1=$!
writer 2 &
w2=$!
reader 18731 &
r1=$!
reader 18732 &
r2=$!
wait "$w1" "$w2" "$r1" "$r2"

for i in 1 2; do
  read -r n failed <"$WORK/writer-$i.count"
  echo "writer $i: $n receipts of 40 lines posted; $failed runs failed"
  grep 'applyStockMovements, receipts of 40 lines' "$WORK/writer-$i.log" | tail -1 || true
  grep -i 'harvella_bench ledger: ' "$WORK/writer-$i.log" | grep -v 'engine postgresql' | sort | uniq -c | head -5 || true
done
for port in 18731 18732; do
  read -r ok failed <"$WORK/reader-$port.count"
  echo "server :$port answered $ok deep health checks, $failed failed"
done
for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null || true; done
SERVERS=()

echo "verify:"
"$SERVER" verify --database "$PG_URL"
