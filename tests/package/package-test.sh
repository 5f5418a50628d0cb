#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the two Debian packages with ./package.sh, checks them with lintian and the
# AppStream and desktop-entry validators, installs them with apt-get (which proves that their
# dependencies resolve), runs the installed programs and removes the packages again.
# usage: package-test.sh SOURCE_DIR      (exit 77: skipped)
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    echo "SKIP: installing packages needs root or sudo without a password"
    exit 77
  fi
fi
for p in lirvane tonvale; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "SKIP: the package $p is installed on this machine already; the test would remove it"
    exit 77
  fi
done
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export SDL_AUDIODRIVER=dummy

start=$(date +%s)
if ! "$source_dir/package.sh" >"$work/package.log" 2>&1; then
  cat "$work/package.log"; echo "FAIL ./package.sh"; exit 1
fi
echo "packages built in $(( $(date +%s) - start )) s"
debs=("$source_dir"/build-package/lirvane_*.deb "$source_dir"/build-package/tonvale_*.deb)
for deb in "${debs[@]}"; do
  check "built $(basename "$deb")" test -f "$deb"
done
[ "$failed" -eq 0 ] || exit 1

# lintian: no errors and no warnings that are not overridden (with their reason) in the package.
for deb in "${debs[@]}"; do
  lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1
  status=$?
  sed 's/^/     /' "$work/lintian.log"
  check "lintian $(basename "$deb")" test "$status" -eq 0
done

# The metadata, as installed by the packages.
mkdir -p "$work/unpacked"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/unpacked"; done
for file in "$work"/unpacked/usr/share/metainfo/*.xml; do
  check "appstreamcli validate $(basename "$file")" appstreamcli validate --no-net "$file"
done
for file in "$work"/unpacked/usr/share/applications/*.desktop; do
  check "desktop-file-validate $(basename "$file")" desktop-file-validate "$file"
done
for deb in "${debs[@]}"; do
  echo "     $(basename "$deb"): $(stat -c %s "$deb") bytes; $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
  echo "     Depends: $(dpkg-deb -f "$deb" Depends)"
done
# Libraries loaded at run time, out of dpkg-shlibdeps' sight: the packages name them.
depends_on() {  # depends_on DEB PACKAGE_REGEX
  grep -qE "(^|, )($2)(,|\$| )" <<<"$(dpkg-deb -f "$1" Depends)"
}
for library in 'libzip[0-9]+' 'libfluidsynth[0-9]+' 'libsdl2-2\.0-0' 'libpulse0' 'libasound2' \
               'librtmidi[0-9]+' 'libjack-jackd2-0 \| libjack-0\.125'; do
  check "the trainer's package depends on $library" depends_on "${debs[0]}" "$library"
done
for library in 'libsdl2-2\.0-0' 'libpulse0' 'libasound2'; do
  check "the tone lab's package depends on $library" depends_on "${debs[1]}" "$library"
done

# Install, run, remove. Another apt run on the machine (a desktop's updater) holds dpkg's lock
# for a while: wait for it instead of failing.
apt_wait=(-o DPkg::Lock::Timeout=600)
if ! DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${apt_wait[@]}" install -y --no-install-recommends \
       "${debs[@]}" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"; echo "FAIL apt-get install"; exit 1
fi
echo "ok   apt-get install"
programs=(lirvane lirvane-export lirvane-import lirvane-journal tonvale tonvale-render)
dpkg -L lirvane | grep -q '^/usr/bin/lirvane-listen$' && programs+=(lirvane-listen)
for program in "${programs[@]}"; do
  out=$("/usr/bin/$program" --version 2>&1)
  check "installed $program --version: $out" test "$out" = "$program $KIT_VERSION"
done
printf '1,1,1,2,1,3|do=F,s=90,1,5,1,3' >"$work/song.txt"
check "installed lirvane-export writes a MIDI file" /usr/bin/lirvane-export "$work/song.txt" "$work/song.mid"
check "the MIDI file starts with MThd" test "$(head -c 4 "$work/song.mid")" = MThd
check "installed lirvane-import reads it back" /usr/bin/lirvane-import -o "$work/back.txt" "$work/song.mid"
# libzip is loaded only when a compressed MusicXML file is read: the package must bring it.
check "installed lirvane-import reads a compressed MusicXML file" \
  /usr/bin/lirvane-import -o "$work/song-mxl.txt" "$source_dir/tests/fuzz/import_mxl/corpus/song.mxl"
check "the compressed file's notes are there" grep -q '^s=96,1,1,1,5' "$work/song-mxl.txt"
printf '0 1 0.5 0.8' >"$work/shape.txt"
check "installed tonvale-render writes WAV files" /usr/bin/tonvale-render "$work/shape.txt" "$work/sounds" >/dev/null
check "decaying.wav is a WAV file" test "$(head -c 4 "$work/sounds/decaying.wav")" = RIFF
check "man finds the page" man -w lirvane-export >/dev/null
out=$(/usr/bin/lirvane --help 2>&1)
check "the installed trainer finds its prompt sound" grep -qF "/usr/share/musickit/sungo.wav" <<<"$out"
for program in lirvane tonvale; do
  XDG_DATA_HOME=$work/data HOME=$work "/usr/bin/$program" -platform offscreen >"$work/$program.log" 2>&1 &
  pid=$!
  sleep 4
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"; wait "$pid" 2>/dev/null
    echo "ok   installed $program starts offscreen"
  else
    wait "$pid"; echo "FAIL installed $program ended at once (status $?)"; cat "$work/$program.log"; failed=1
  fi
done

if ! DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${apt_wait[@]}" purge -y lirvane tonvale >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"; echo "FAIL apt-get purge"; exit 1
fi
check "removed: no /usr/bin/lirvane" test ! -e /usr/bin/lirvane
check "removed: no /usr/share/musickit" test ! -e /usr/share/musickit
echo "package test took $(( $(date +%s) - start )) s"
exit $failed
