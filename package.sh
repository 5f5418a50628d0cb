#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages "lirvane" and "tonvale" into build-package/ (a Release build of
# its own, with Debian's hardening flags), ready for: sudo apt install ./build-package/*.deb
set -euo pipefail
cd "$(dirname "$0")"
source ./deps.sh
# CPack's DEB generator computes the library dependencies with dpkg-shlibdeps (dpkg-dev),
# which reads the binaries with objdump and file.
kit_install "${KIT_PACKAGES[@]}" dpkg-dev file

umask 022  # the packages' folders and files get the usual permissions
# Debian's hardening flags. The build path and debug information are left out: the binaries
# are stripped, and flags that name the folder would keep the compiler cache from being
# shared between checkouts.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
strip_flags() { sed -e 's/-ffile-prefix-map=[^ ]*//g' -e 's/\(^\| \)-g\( \|$\)/ /g' <<<"$1"; }
export CFLAGS="$(strip_flags "$CFLAGS") $CPPFLAGS"
export CXXFLAGS="$(strip_flags "$CXXFLAGS") $CPPFLAGS"
export LDFLAGS

if [ ! -f build-package/build.ninja ]; then
  cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DKIT_TESTS=OFF -DKIT_BENCH=OFF >/dev/null
fi
cmake --build build-package
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls -1 build-package/*.deb
