#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix other than the one it was configured for and
# runs the installed programs from there: everything must be found relative to the prefix.
# usage: install-test.sh BUILD_DIR
set -u
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/elsewhere
failed=0
check() {  # check DESCRIPTION COMMAND...: runs the command, fails the test when it fails
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}
contains() { grep -qF -- "$2" <<<"$1"; }
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export SDL_AUDIODRIVER=dummy

if ! cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1; then
  cat "$root/install.log"; echo "FAIL cmake --install"; exit 1
fi
for file in bin/lirvane bin/lirvane-export bin/lirvane-import bin/lirvane-journal bin/tonvale bin/tonvale-render \
            libexec/musickit/lirvane share/musickit/sungo.wav \
            share/man/man1/lirvane.1.gz share/man/zh_CN/man1/tonvale-render.1.gz \
            share/man/man1/lirvane-journal.1.gz \
            share/applications/org.musickit.lirvane.desktop \
            share/applications/org.musickit.tonvale.desktop \
            share/metainfo/org.musickit.lirvane.metainfo.xml \
            share/metainfo/org.musickit.tonvale.metainfo.xml \
            share/icons/hicolor/48x48/apps/lirvane.png share/icons/hicolor/scalable/apps/tonvale.svg \
            share/doc/lirvane/copyright share/doc/tonvale/changelog.gz; do
  check "installed $file" test -e "$prefix/$file"
done
# Nothing may land outside the prefix, whatever the configure-time prefix was.
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt")
check "every file under the prefix ${outside:+(not: $outside)}" test -z "$outside"

for program in lirvane lirvane-export lirvane-import lirvane-journal tonvale tonvale-render $( [ -e "$prefix/bin/lirvane-listen" ] && echo lirvane-listen ); do
  out=$("$prefix/bin/$program" --version 2>&1)
  check "$program --version: $out" test "$out" = "$program $KIT_VERSION"
done

# The launcher answers --help and --version even where it cannot create its folder.
out=$(XDG_DATA_HOME=$prefix/share/musickit/sungo.wav/nowhere "$prefix/bin/lirvane" --version 2>&1)
check "launcher --version without its folder" test "$out" = "lirvane $KIT_VERSION"
# ... and the trainer finds its prompt sound in the prefix, relative to itself.
out=$(cd / && XDG_DATA_HOME=$prefix/share/musickit/sungo.wav/nowhere "$prefix/bin/lirvane" --help 2>&1)
check "the trainer finds the prompt sound in the prefix" contains "$out" "Prompt sound: $prefix/share/musickit/sungo.wav"
out=$(XDG_DATA_HOME=$prefix/share/musickit/sungo.wav/nowhere "$prefix/bin/lirvane" -platform offscreen 2>&1)
check "launcher without its folder says so" contains "$out" "cannot create the writable folder"

# The tools do their work from the prefix.
printf '1,1,1,2,1,3' >"$root/song.txt"
check "lirvane-export writes a MIDI file" "$prefix/bin/lirvane-export" "$root/song.txt" "$root/song.mid"
check "the MIDI file starts with MThd" test "$(head -c 4 "$root/song.mid")" = MThd
check "lirvane-import reads the MIDI file back" "$prefix/bin/lirvane-import" -o "$root/back.txt" "$root/song.mid"
check "lirvane-export compiles the imported score" "$prefix/bin/lirvane-export" "$root/back.txt" "$root/back.mid"
printf '0 1 0.5 0.8' >"$root/shape.txt"
check "tonvale-render writes WAV files" "$prefix/bin/tonvale-render" "$root/shape.txt" "$root/sounds" >/dev/null
check "eight.wav is written" test -s "$root/sounds/eight.wav"

# Both windows start offscreen from the prefix and are still running after a few seconds.
for program in lirvane tonvale; do
  XDG_DATA_HOME=$root/data "$prefix/bin/$program" -platform offscreen >"$root/$program.log" 2>&1 &
  pid=$!
  sleep 4
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"; wait "$pid" 2>/dev/null
    echo "ok   $program starts offscreen"
  else
    wait "$pid"; echo "FAIL $program ended at once (status $?)"; cat "$root/$program.log"; failed=1
  fi
done
check "the launcher made the trainer's folder" test -d "$root/data/lirvane"

# On a real X display the windows carry their ids as window class, as their menu entries say.
cat >"$root/class.sh" <<'SCRIPT'
"$1" >/dev/null 2>&1 &
pid=$!
sleep 4
for w in $(xwininfo -root -children | grep -o '^ *0x[0-9a-f]*'); do
  xprop -id "$w" WM_CLASS 2>/dev/null
done
kill "$pid"
SCRIPT
for program in lirvane tonvale; do
  id=org.musickit.$program
  class=$(XDG_DATA_HOME=$root/data xvfb-run -a bash "$root/class.sh" "$prefix/bin/$program" 2>&1 | grep '^WM_CLASS')
  check "$program window class: $class" contains "$class" "\"$id\""
  check "$id.desktop names that class" grep -qx "StartupWMClass=$id" "$prefix/share/applications/$id.desktop"
done
exit $failed
