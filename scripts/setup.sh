#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quillmoor need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang clang-format
  libsqlite3-dev sqlite3 nlohmann-json3-dev libsimdjson-dev libfmt-dev libspdlog-dev libasio-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev
  libsecret-1-dev libsecret-tools libpoppler-glib-dev
  libbrotli-dev libzstd-dev liblzma-dev libbz2-dev zlib1g-dev libarchive-dev libsodium-dev
  libarchive-tools p7zip-full
  libxml2-dev libfreexl-dev libgsf-1-dev libplist-dev libgdk-pixbuf-2.0-dev libcairo2-dev
  libgdk-pixbuf2.0-bin poppler-utils libgsf-bin gnome-font-viewer fonts-dejavu-core
  libtracker-sparql-3.0-dev tracker tracker-miner-fs tracker-extract
  xvfb xauth dbus-x11 gnome-keyring webkit2gtk-driver xdotool python3-gi gir1.2-gtk-3.0
  libcurl4-openssl-dev libssl-dev openssl ca-certificates minisign
  git nodejs npm bfs
  apache2 apache2-utils rclone curl
)

# One query for the whole list: a dpkg call per package takes a minute on a busy machine.
declare -A installed=()
while read -r name state; do
  if [ "$state" = installed ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
# npm ships with some Node.js builds; do not fight a node that is already present.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ ${#filtered[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${filtered[@]}"
fi

# The S3 tests talk to moto (tests/peers/moto_peer.py) and sign beside
# botocore. Both come with the image's python3; on a bare Debian python3
# botocore and boto3 come from apt, while moto is not packaged there and must
# be installed with pip.
if ! python3 -c 'import botocore, boto3' >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends python3-boto3 python3-botocore
fi
python3 -c 'import moto.server' >/dev/null 2>&1 || echo "setup: moto's server is missing (pip install 'moto[server]'); the S3 tests need it" >&2
