#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# only when some are missing. Safe to run again.
set -euo pipefail

PACKAGES=(
  cmake ninja-build ccache g++ lld pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libqt6opengl6-dev
  libcurl4-openssl-dev
  # a server's certificates checked against a CA file of the settings
  libssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsdl2-dev zlib1g-dev
  # signatures of the online upgrade's manifests, and the tools its tests sign and serve with
  libsodium-dev minisign openssl
  libgtest-dev libgmock-dev
  # test servers and independent media tools used by the tests and benchmarks
  aria2
  nginx-light python3 python3-pyftpdlib tinyproxy
  ffmpeg lame eyed3 python3-mutagen icu-devtools
  trash-cli
  mpg123
  # the stacks of a hung test
  gdb
  # the formatter of the C++ sources (scripts/format.sh)
  clang-format
  # the second compiler (scripts/clang-build.sh) and the fuzz targets' (scripts/fuzz-formats.sh)
  clang
  # the symbol index the finder of code only the tests reach reads
  universal-ctags
  xvfb xauth
  # the small window manager of the tests that also run in a real X session,
  # and xprop, which asks it what it holds
  openbox x11-utils
  # a notification area of the XEmbed kind, for the tray tests of that session
  trayer
  dbus-daemon python3-dbus desktop-file-utils
  # pictures and fonts the windows and their pixel tests rely on
  qt6-image-formats-plugins qt6-svg-dev imagemagick
  # Qt's own dialogs and buttons in the interface language
  qt6-translations-l10n
  fonts-dejavu-core fonts-liberation2 fonts-wqy-zenhei fonts-arphic-uming
  # peers of the benchmarks
  libtag1-dev libsqlite3-dev
  # the music player beside which the idle memory is measured
  strawberry
  # real pages for the embedded browser's tests and benchmark
  debian-reference-en
)

missing=()
for p in "${PACKAGES[@]}"; do
  [[ "$p" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
