#!/usr/bin/env bash
# Installs what is missing, builds, and starts the server on the embedded
# SQLite default at http://localhost:8080 (data in ./var).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target harvella
exec build/harvella serve --port "${PORT:-8080}" --data "${HARVELLA_DATA:-var}" "$@"
