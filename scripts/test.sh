#!/usr/bin/env bash
# The project's test command: builds, starts a throw-away PostgreSQL 15 on a
# loopback port, runs every CTest test against it (and against SQLite), then
# stops the server and removes its files. Extra arguments go to ctest.
#
#   scripts/test.sh                 # everything
#   scripts/test.sh -R integration  # only the integration tests
#
# Environment: BUILD_DIR (default build), PG_PORT (default: first free port
# from 55432), PG_BIN (default /usr/lib/postgresql/15/bin).
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
PG_BIN="${PG_BIN:-/usr/lib/postgresql/15/bin}"

die() {
  echo "test.sh: $*" >&2
  exit 1
}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j2

# --- throw-away PostgreSQL --------------------------------------------------
[ -x "$PG_BIN/initdb" ] && [ -x "$PG_BIN/pg_ctl" ] ||
  die "PostgreSQL 15 not found in $PG_BIN (run scripts/setup.sh)"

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
  for p in $(seq 55432 55532); do
    if port_free "$p"; then
      PG_PORT=$p
      break
    fi
  done
  [ -n "$PG_PORT" ] || die "no free port between 55432 and 55532"
fi

PG_DIR="$(mktemp -d /tmp/harvella-pg.XXXXXX)"
if [ ${#as_pg[@]} -gt 0 ]; then chown postgres: "$PG_DIR"; fi
chmod 700 "$PG_DIR"

cleanup() {
  local rc=$?
  if [ -f "$PG_DIR/data/postmaster.pid" ]; then
    "${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$PG_DIR"
  exit "$rc"
}
trap cleanup EXIT INT TERM

"${as_pg[@]}" "$PG_BIN/initdb" -D "$PG_DIR/data" -U postgres --auth=trust \
  --encoding=UTF8 --locale=C.UTF-8 >"$PG_DIR/initdb.log" 2>&1 ||
  { cat "$PG_DIR/initdb.log" >&2; die "initdb failed"; }

# Throw-away cluster: no durability needed, and a few more connections than
# the default for the concurrency tests.
"${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 30 \
  -o "-c listen_addresses=127.0.0.1 -p $PG_PORT -k $PG_DIR -c fsync=off \
      -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" start ||
  { cat "$PG_DIR/server.log" >&2; die "PostgreSQL did not start on port $PG_PORT"; }

"${as_pg[@]}" "$PG_BIN/createdb" -h 127.0.0.1 -p "$PG_PORT" -U postgres harvella_test ||
  die "could not create the test database"

export HARVELLA_TEST_PG_URL="postgresql://postgres@127.0.0.1:$PG_PORT/harvella_test"
unset HARVELLA_SKIP_PG
echo "test.sh: PostgreSQL 15 on 127.0.0.1:$PG_PORT"

ctest --test-dir "$BUILD_DIR" --output-on-failure "$@"
