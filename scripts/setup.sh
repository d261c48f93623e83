#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Only what is missing is installed, so running it again is cheap.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang lld
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # script engine and bindings
  liblua5.1-0-dev libtolua++5.1-dev
  # compression, sound decoding
  zlib1g-dev libogg-dev libvorbis-dev libmpg123-dev
  # MP3 encoder: only the tests use it, to make their fixtures
  libmp3lame-dev
  # pictures written by another program, and its decoder: only the tests
  imagemagick
  # X files of other exporters and an independent importer: only the tests
  # use them, to compare what each reads
  assimp-testmodels libassimp-dev
  # data formats and text
  nlohmann-json3-dev libicu-dev
  # network and secrets
  libcurl4-openssl-dev libsecret-1-dev
  # the information page drawn in the game's own window
  liblitehtml-dev
  # the online tests' TLS server on this machine: only the tests use it
  libssl-dev
  # window, input, GPU, sound
  libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 libegl1 libgl-dev libegl-dev
  libopenal-dev libopenal1
  # fonts, pictures, dialogs
  libfreetype-dev libfontconfig-dev fontconfig libstb-dev libimgui-dev
  # the sample game's faces: Japanese coverage, and the Latin fallback
  fonts-noto-cjk fonts-dejavu-core
  # the account tests' private Secret Service and the tray icon's private
  # message bus: only the tests use them
  gnome-keyring dbus-daemon
  # the update's signature check
  libsodium-dev
  # the update check's server on this machine: only the tests use it
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The normal, fuzz and sanitizer builds share one compiler cache; the
# default limit of 5 GB cannot hold all three, so each evicted the others.
if command -v ccache >/dev/null 2>&1; then
  ccache --max-size=20G >/dev/null
fi
