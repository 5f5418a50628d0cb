// SPDX-License-Identifier: GPL-3.0-or-later
// RtMidi, opened when the external MIDI ports are first listed. Its classes' members are
// reached through the objects' virtual functions; only these three are called by name.
// They are C++ functions, so the library is asked for them under their mangled names
// (those of the header's declarations, which the definitions here must keep).
#include <rtmidi/RtMidi.h>

#include <string>
#include <vector>

#include "platform/LazyLibrary.h"

namespace {
platform::LazyLibrary rtmidi{KIT_RTMIDI_SONAME};

template <typename Function>
Function Real(const char* mangled) {
    return reinterpret_cast<Function>(rtmidi.Symbol(mangled));
}
}  // namespace

void RtMidi::getCompiledApi(std::vector<RtMidi::Api>& apis) throw() {
    static const auto real = Real<void (*)(std::vector<RtMidi::Api>&)>(
        "_ZN6RtMidi14getCompiledApiERSt6vectorINS_3ApiESaIS1_EE");
    real(apis);
}

void MidiApi::setErrorCallback(RtMidiErrorCallback errorCallback, void* userData) {
    static const auto real = Real<void (*)(MidiApi*, RtMidiErrorCallback, void*)>(
        "_ZN7MidiApi16setErrorCallbackEPFvN11RtMidiError4TypeERKNSt7__cxx1112basic_stringIcSt11char_"
        "traitsIcESaIcEEEPvESA_");
    real(this, errorCallback, userData);
}

// A constructor cannot be defined to forward to another, so the complete-object constructor
// is given here under its own symbol, as a function taking the object's address first (how
// the ABI passes it).
extern "C" void KitRtMidiOutConstructor(RtMidiOut* self, RtMidi::Api api,
                                        const std::string& clientName) __asm__(
    "_ZN9RtMidiOutC1EN6RtMidi3ApiERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
extern "C" void KitRtMidiOutConstructor(RtMidiOut* self, RtMidi::Api api,
                                        const std::string& clientName) {
    static const auto real = Real<void (*)(RtMidiOut*, RtMidi::Api, const std::string&)>(
        "_ZN9RtMidiOutC1EN6RtMidi3ApiERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
    real(self, api, clientName);
}
