#!/usr/bin/env bash
# The project's test command: builds, starts a throw-away PostgreSQL 15 (Unix
# socket only), runs every CTest test against it (and against SQLite), then
# stops the server and removes its files. Extra arguments go to ctest.
#
#   scripts/test.sh                 # everything
#   scripts/test.sh -R integration  # only the integration tests
#
# Environment: BUILD_DIR (default build), PG_BIN (default
# /usr/lib/postgresql/15/bin).
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
. scripts/lib/throwaway_pg.sh

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j2

# No durability needed, and a few more connections than the default for the
# concurrency tests.
start_throwaway_pg test.sh harvella_test -c fsync=off -c synchronous_commit=off \
  -c full_page_writes=off -c max_connections=200

export HARVELLA_TEST_PG_URL="$PG_URL"
unset HARVELLA_SKIP_PG

ctest --test-dir "$BUILD_DIR" --output-on-failure "$@"
