#!/usr/bin/env bash
# Runs harvella_bench against a throw-away PostgreSQL 15 on a loopback port:
# initdb in a temporary directory, start, create the database, run the
# benchmark with the given arguments, stop the server and remove its files.
#
#   bench/run_pg.sh --rows 100000
#
# Environment: BUILD_DIR (default build-bench), PG_PORT (default: first free
# port from 55632), PG_BIN (default /usr/lib/postgresql/15/bin).
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-bench}"
PG_BIN="${PG_BIN:-/usr/lib/postgresql/15/bin}"
BENCH="$BUILD_DIR/harvella_bench"

die() {
  echo "run_pg.sh: $*" >&2
  exit 1
}

[ -x "$BENCH" ] || die "$BENCH not built (cmake --build $BUILD_DIR --target harvella_bench)"
[ -x "$PG_BIN/initdb" ] && [ -x "$PG_BIN/pg_ctl" ] || die "PostgreSQL 15 not found in $PG_BIN"

# As root the server must run as the postgres user.
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || die "running as root but there is no postgres user"
  as_pg=(runuser -u postgres --)
fi

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}
PG_PORT="${PG_PORT:-}"
if [ -z "$PG_PORT" ]; then
  for p in $(seq 55632 55732); do
    if port_free "$p"; then
      PG_PORT=$p
      break
    fi
  done
  [ -n "$PG_PORT" ] || die "no free port between 55632 and 55732"
fi

PG_DIR="$(mktemp -d /tmp/harvella-bench-pg.XXXXXX)"
if [ ${#as_pg[@]} -gt 0 ]; then chown postgres: "$PG_DIR"; fi
chmod 700 "$PG_DIR"

cleanup() {
  local rc=$?
  if [ -f "$PG_DIR/data/postmaster.pid" ]; then
    "${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$PG_DIR"
  exit "$rc"
}
trap cleanup EXIT INT TERM

"${as_pg[@]}" "$PG_BIN/initdb" -D "$PG_DIR/data" -U postgres --auth=trust \
  --encoding=UTF8 --locale=C.UTF-8 >"$PG_DIR/initdb.log" 2>&1 ||
  { cat "$PG_DIR/initdb.log" >&2; die "initdb failed"; }

# Commits do not wait for the WAL flush (as SQLite's WAL mode with
# synchronous=NORMAL); everything else is the server's default.
"${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 30 \
  -o "-c listen_addresses=127.0.0.1 -p $PG_PORT -k $PG_DIR -c synchronous_commit=off" start ||
  { cat "$PG_DIR/server.log" >&2; die "PostgreSQL did not start on port $PG_PORT"; }

"${as_pg[@]}" "$PG_BIN/createdb" -h 127.0.0.1 -p "$PG_PORT" -U postgres harvella_bench ||
  die "could not create the benchmark database"

echo "run_pg.sh: PostgreSQL 15 on 127.0.0.1:$PG_PORT" >&2
"$BENCH" --engine postgresql --url "postgresql://postgres@127.0.0.1:$PG_PORT/harvella_bench" "$@"
