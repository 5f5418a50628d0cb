# SPDX-License-Identifier: GPL-3.0-or-later
# Two Debian packages from one build: "lirvane" (the trainer with its tools) and "tonvale"
# (the tone lab with its tool), each from its install component. Library dependencies are
# computed by dpkg-shlibdeps; what the programs need at run time beyond libraries is named.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME musickit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Lirvane and Tonvale developers")
set(CPACK_PACKAGE_CONTACT "${KIT_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lirvane tonvale)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The windows need Qt's platform plugins to open at all, and Chinese glyphs; the trainer's
# built-in synthesizer needs a General MIDI soundfont.
#
# Libraries the programs open at run time, out of dpkg-shlibdeps' sight, are named here under
# the package Debian gives each versioned library name: lowercase, the version appended, after
# a dash when the name ends in a digit (libzip.so.4: libzip4, libSDL2-2.0.so.0: libsdl2-2.0-0).
# The import of compressed MusicXML loads libzip; the sound and MIDI libraries are loaded at
# their first use (platform/lazy). JACK's client library comes from either JACK server's
# package, as Debian's own dependency on it says.
function(kit_debian_library_package var soname)
  if(NOT soname MATCHES "^(lib.+)\\.so\\.([0-9]+)$")
    message(FATAL_ERROR "not a versioned library name: ${soname}")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" _name)
  set(_version "${CMAKE_MATCH_2}")
  if(_name MATCHES "[0-9]$")
    set(${var} "${_name}-${_version}" PARENT_SCOPE)
  else()
    set(${var} "${_name}${_version}" PARENT_SCOPE)
  endif()
endfunction()
kit_debian_library_package(_kit_zip_package "${KIT_LIBZIP_SONAME}")
kit_debian_library_package(_kit_fluidsynth_package "${KIT_FLUIDSYNTH_SONAME}")
kit_debian_library_package(_kit_sdl2_package "${KIT_SDL2_SONAME}")
kit_debian_library_package(_kit_pulse_package "${KIT_PULSE_SONAME}")
kit_debian_library_package(_kit_rtmidi_package "${KIT_RTMIDI_SONAME}")
set(_kit_sound_packages "${_kit_sdl2_package}, ${_kit_pulse_package}")
if(KIT_ALSA_SONAME)
  kit_debian_library_package(_kit_alsa_package "${KIT_ALSA_SONAME}")
  string(APPEND _kit_sound_packages ", ${_kit_alsa_package}")
endif()
if(KIT_JACK_SONAME STREQUAL "libjack.so.0")
  set(_kit_jack_package "libjack-jackd2-0 | libjack-0.125")
else()
  kit_debian_library_package(_kit_jack_package "${KIT_JACK_SONAME}")
endif()
set(CPACK_DEBIAN_LIRVANE_PACKAGE_NAME lirvane)
set(CPACK_DEBIAN_LIRVANE_PACKAGE_DEPENDS
    "${_kit_zip_package}, ${_kit_fluidsynth_package}, ${_kit_sound_packages}, ${_kit_rtmidi_package}, ${_kit_jack_package}, qt6-qpa-plugins, fonts-noto-cjk, fluid-soundfont-gm | sf2-soundfont-gm")
set(CPACK_DEBIAN_LIRVANE_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_COMPONENT_LIRVANE_DESCRIPTION
"singing trainer with a numbered-notation score editor
Lirvane (Chinese user interface) teaches a learner to sing in tune. The user
types a score in a compact numbered notation and hears it played on the
built-in synthesizer or a MIDI port. Practice mode plays each phrase at rising
pitch with a prompt before each playing; teaching mode goes phrase by phrase.
Scores are saved as text files and exported as Standard MIDI Files.
.
The package also carries lirvane-export, which turns score files into
Standard MIDI Files from the command line, lirvane-import, which turns
MusicXML and MIDI files from other programs into score files, and
lirvane-journal, which lists and exports the practice journal.")

set(CPACK_DEBIAN_TONVALE_PACKAGE_NAME tonvale)
set(CPACK_DEBIAN_TONVALE_PACKAGE_DEPENDS
    "${_kit_sound_packages}, qt6-qpa-plugins, fonts-noto-cjk")
set(CPACK_DEBIAN_TONVALE_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_COMPONENT_TONVALE_DESCRIPTION
"tone lab: hear and see one period of a waveform
Tonvale (Chinese user interface) lets the user type the values of one period
of a waveform and hear the shape four ways: a single period, a steady tone, a
decaying tone and an eight-note scale. A zoomable, scrollable plot shows the
values or the played samples.
.
The package also carries tonvale-render, which writes the four sounds as WAV
files from the command line.")

include(CPack)
