#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Idempotent; prints nothing when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libical-dev
  libcurl4-openssl-dev libzip-dev python3-pyftpdlib python3-openssl
  clang libclang-rt-14-dev
  qt6-base-dev fonts-liberation2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
