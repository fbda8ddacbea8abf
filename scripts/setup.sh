#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Fast when rerun:
# apt is skipped when every package is already installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config lld
  libsqlite3-dev libpq-dev libsodium-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libcpp-httplib-dev libspdlog-dev libfmt-dev
  libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  postgresql-15 postgresql-client-15
  sqlite3 nodejs chromium
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev xvfb xauth
  libboost-dev zlib1g-dev openssl python3
  libpwquality-dev cracklib-runtime libgoogle-perftools-dev libdeflate-dev
  libhpdf-dev libxlsxwriter-dev poppler-utils python3-openpyxl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

install_web() {
  # Front-end packages pinned by the lock file; playwright-core drives Debian's chromium.
  if [ ! -d web/node_modules/playwright-core ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund)
  fi
}
cd "$(dirname "$0")/.."

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  install_web
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
install_web
