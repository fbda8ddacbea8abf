#!/usr/bin/env bash
# Reports as a browser fetches them: a data directory with LEDGER ledger rows
# over the past year at 100 branches and 500 items, and ORDERS store orders of
# 10 lines, written with sqlite3; the daily totals rebuilt from them
# (`harvella rebuild-totals`, timed); then an administrator's report pages
# fetched compressed over kept-alive connections with wrk, beside /healthz in
# the same run, and each page once with curl for its single-request time.
#
#   bench/reports_bench.sh [BINARY]
#
# Environment: LEDGER (default 1000000), ORDERS (default 50000), DURATION
# (seconds per row, default 5), CONNS (default 8), KEEP=1 keeps the data.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${1:-build/harvella}"
LEDGER="${LEDGER:-1000000}"
ORDERS="${ORDERS:-50000}"
DURATION="${DURATION:-5}"
CONNS="${CONNS:-8}"
command -v wrk >/dev/null || { echo "reports_bench.sh: needs wrk" >&2; exit 1; }

DATA="$(mktemp -d /tmp/harvella-reports-bench-XXXXXX)"
DB="$DATA/harvella.db"
HARVELLA_PASSWORD=bench-password-1 "$BIN" admin create-user --email bench@example.com \
  --role super_admin --name Bench --data "$DATA" >/dev/null

t0=$(date +%s.%N)
sqlite3 "$DB" <<SQL
PRAGMA journal_mode=WAL;
PRAGMA synchronous=OFF;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99)
INSERT INTO branches (id, created_at, updated_at, doc)
SELECT printf('b%03d', i), '2026-01-01T00:00:00.000000Z', '2026-01-01T00:00:00.000000Z',
       json_object('name', printf('Branch %03d', i), 'code', printf('B%03d', i), 'active', json('true')) FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499)
INSERT INTO items (id, created_at, updated_at, doc)
SELECT printf('i%03d', i), '2026-01-01T00:00:00.000000Z', '2026-01-01T00:00:00.000000Z',
       json_object('item_code', printf('ST-%04d', i), 'name_en', printf('Item %d', i), 'unit', 'Pcs',
                   'category', 'Cat ' || (i % 12), 'source_type', 'Store', 'active', json('true')) FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $LEDGER - 1),
r AS (SELECT i, abs(random()) % 100 AS b, abs(random()) % 500 AS it, abs(random()) % 7 AS t,
             strftime('%Y-%m-%dT%H:%M:%S.000Z', 'now', printf('-%d seconds', ($LEDGER - 1 - i) * 31536000 / $LEDGER)) AS at FROM n)
INSERT INTO stock_ledger (id, created_at, updated_at, doc)
SELECT printf('m%09d', i), at, at,
       json_object('branch_id', printf('b%03d', b), 'branch_name', printf('Branch %03d', b),
                   'item_id', printf('i%03d', it), 'item_code', printf('ST-%04d', it), 'name_en', printf('Item %d', it),
                   'movement_type', CASE t WHEN 0 THEN 'Order Receipt' WHEN 1 THEN 'Sales' WHEN 2 THEN 'Transfer In'
                     WHEN 3 THEN 'Transfer Out' WHEN 4 THEN 'Waste Approved' WHEN 5 THEN 'Adjustment Increase'
                     ELSE 'Adjustment Decrease' END,
                   'quantity_in', CASE WHEN t IN (0, 2, 5) THEN 1 + i % 9 ELSE 0 END,
                   'quantity_out', CASE WHEN t IN (0, 2, 5) THEN 0 ELSE 1 + i % 5 END,
                   'balance_after', i % 400, 'reference_number', printf('REF-%d', i),
                   'movement_date', at, 'created_by_email', 'bench@example.com') FROM r;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $ORDERS - 1),
r AS (SELECT i, abs(random()) % 100 AS b,
             strftime('%Y-%m-%dT%H:%M:%S.000000Z', 'now', printf('-%d seconds', ($ORDERS - 1 - i) * 31536000 / $ORDERS)) AS at FROM n)
INSERT INTO orders (id, created_at, updated_at, doc)
SELECT printf('o%08d', i), at, at,
       json_object('reference_number', printf('STO-REQ-%08d', i), 'order_type', 'Store Order', 'flow_version', 'v1',
                   'branch_id', printf('b%03d', b), 'branch_name', printf('Branch %03d', b),
                   'requested_date', substr(at, 1, 10), 'status', CASE i % 3 WHEN 0 THEN 'Closed' WHEN 1 THEN 'Approved' ELSE 'Received' END,
                   'received_at', at, 'submitted_by_email', 'bench@example.com',
                   'lines', (WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < 9)
                             SELECT json_group_array(json_object('item_id', printf('i%03d', (i + j) % 500), 'requested_qty', 10,
                               'area_manager_qty', 10, 'approved_qty', 9, 'received_qty', 8 + (i + j) % 3)) FROM k)) FROM r;
COMMIT;
ANALYZE;
SQL
t1=$(date +%s.%N)
echo "loaded $LEDGER ledger rows and $ORDERS orders in $(echo "$t1 - $t0" | bc) s"
"$BIN" rebuild-totals --data "$DATA"
t2=$(date +%s.%N)
echo "rebuild-totals: $(echo "$t2 - $t1" | bc) s"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port="$(free_port)"
URL="http://127.0.0.1:$port"
"$BIN" serve --port "$port" --data "$DATA" --base-url "$URL" >"$DATA/server.log" 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null; wait $PID 2>/dev/null; [ "${KEEP:-}" = 1 ] || rm -rf "$DATA"' EXIT
for _ in $(seq 100); do curl -fs "$URL/healthz" >/dev/null && break; sleep 0.1; done
jar="$DATA/cookies"
csrf="$(curl -fs -c "$jar" "$URL/login" | sed -n 's/.*name="_csrf" value="\([^"]*\)".*/\1/p' | head -1)"
curl -fs -b "$jar" -c "$jar" -o /dev/null --data-urlencode "_csrf=$csrf" \
  --data-urlencode email=bench@example.com --data-urlencode password=bench-password-1 "$URL/login"
COOKIE="$(awk '!/^#/ || /^#HttpOnly_/ { if (NF >= 7) printf "%s=%s; ", $6, $7 }' "$jar")"

from30="$(TZ=Asia/Riyadh date -d '-29 days' +%F)"
fromYear="$(TZ=Asia/Riyadh date -d '-364 days' +%F)"
today="$(TZ=Asia/Riyadh date +%F)"
year="preset=custom&from=$fromYear&to=$today"
PAGES=(
  "/healthz"
  "/reports?report=movement_ledger"
  "/reports?report=movement_ledger&$year"
  "/reports?report=movement_ledger&branch=b007&$year"
  "/reports?report=store_deliveries"
  "/reports?report=store_deliveries&$year"
  "/reports?report=branch_receipts&$year"
  "/reports?report=item_ledger&itemIds=i042"
  "/reports?report=item_ledger&itemIds=i042&$year"
)
printf '\n%-72s %10s %10s %10s %8s\n' "page ($CONNS connections, br/gzip)" "pages/s" "p50 ms" "p99 ms" "1× ms"
for p in "${PAGES[@]}"; do
  one="$(curl -s -o /dev/null -w '%{time_total}' -H "Cookie: $COOKIE" -H 'Accept-Encoding: br, gzip' "$URL$p")"
  out="$(wrk -t2 -c"$CONNS" -d"${DURATION}s" --latency -H "Cookie: $COOKIE" -H 'Accept-Encoding: br, gzip' "$URL$p")"
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p50="$(awk '/ 50%/ {print $2}' <<<"$out")"
  p99="$(awk '/ 99%/ {print $2}' <<<"$out")"
  printf '%-72s %10s %10s %10s %8.1f\n' "$p" "$rps" "$p50" "$p99" "$(echo "$one * 1000" | bc)"
done
