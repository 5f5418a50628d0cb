#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the kit needs, only those that are missing.
# Sourced by run.sh and test.sh; safe to run again and again.
set -euo pipefail

KIT_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libfluidsynth-dev fluid-soundfont-gm timgm6mb-soundfont
  libsdl2-dev libsndfile1-dev libasound2-dev libpulse-dev
  fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev
  libaubio-dev libsamplerate0-dev libspeexdsp-dev librtmidi-dev libjack-jackd2-dev
  qt6-translations-l10n ccache
  libzip-dev libsmf-dev libsqlite3-dev
)

# Only the tests need these: real sound-server and MIDI-port paths, packaging checks,
# screenshots and manual-page rendering.
KIT_TEST_PACKAGES=(
  pulseaudio pulseaudio-utils jackd2
  pipewire wireplumber pipewire-pulse pipewire-jack dbus-daemon
  dpkg-dev lintian appstream desktop-file-utils fakeroot file
  xvfb xauth x11-utils groff-base man-db sox
  musescore3 lilypond abcmidi
)

kit_missing_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  printf '%s\n' "${missing[@]}"
}

kit_install() {
  local missing
  mapfile -t missing < <(kit_missing_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  [ -z "${missing[0]}" ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
  local upd=(apt-get update -qq)
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${upd[@]}" && DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
  elif command -v sudo >/dev/null 2>&1; then
    sudo DEBIAN_FRONTEND=noninteractive "${upd[@]}" && sudo DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
  else
    echo "These packages are missing and this user cannot install them: ${missing[*]}" >&2
    echo "Run as root: ${upd[*]} && ${cmd[*]}" >&2
    return 1
  fi
}
