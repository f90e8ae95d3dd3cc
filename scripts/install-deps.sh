#!/bin/sh
# Installs what building and testing Tessaly needs on Debian 12 (run as root).
set -eu
# The window tests on an X server: Qt's xcb platform plugin comes with
# libqt6gui6 (through qt6-base-dev), Xvfb with xvfb; fonts-dejavu-core is
# named so the screenshots have the same fonts on every machine (fontconfig
# alone accepts any of several font packages). The report pages are
# photographed by headless chromium (libxslt1-dev makes them), with
# fonts-wqy-microhei for the Chinese, Japanese and Korean player names.
PACKAGES="build-essential cmake pkg-config zlib1g-dev libxml2-dev libxslt1-dev chromium fonts-wqy-microhei libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils libstorm-dev libjpeg62-turbo-dev libpng-dev libpcap-dev libc-ares-dev libpcre2-dev libx11-dev libxtst-dev libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev python3-jsonschema qt6-base-dev qtkeychain-qt6-dev xvfb xauth fonts-dejavu-core clang libclang-rt-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $missing
fi
