#!/usr/bin/env bash
# Runs harvella_bench against a throw-away PostgreSQL 15 (Unix socket only):
# initdb in a temporary directory, start, create the database, run the
# benchmark with the given arguments, stop the server and remove its files.
#
#   bench/run_pg.sh --rows 100000
#   bench/run_pg.sh ledger --rows 100000     (the ledger benchmark, bench/ledger.cpp)
#
# Environment: BUILD_DIR (default build-bench), PG_BIN (default
# /usr/lib/postgresql/15/bin).
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-bench}"
BENCH="$BUILD_DIR/harvella_bench"
. scripts/lib/throwaway_pg.sh

[ -x "$BENCH" ] || {
  echo "run_pg.sh: $BENCH not built (cmake --build $BUILD_DIR --target harvella_bench)" >&2
  exit 1
}

# Commits do not wait for the WAL flush (as SQLite's WAL mode with
# synchronous=NORMAL); everything else is the server's default.
start_throwaway_pg run_pg.sh harvella_bench -c synchronous_commit=off

MODE=()
if [ "${1:-}" = ledger ]; then
  MODE=(ledger)
  shift
fi
"$BENCH" "${MODE[@]}" --engine postgresql --url "$PG_URL" "$@"
