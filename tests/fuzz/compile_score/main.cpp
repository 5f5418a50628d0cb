// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a score text (up to the trainer's limit): compile as "装入"
// does, lay out the whole score, and write the MIDI file bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "trainer/midi/MidiFile.h"
#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Score* validation = new Score;
    static Score* played = new Score;
    static EventList* events = new EventList;
    if (size >= static_cast<size_t>(TransferTextCapacity)) return 0;
    // The trainer hands on a NUL-terminated copy; the compile sees the bytes before a NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::char_traits<char>::length(text.c_str()));
    SetTraceFolder(std::nullopt);
    try {
        CompileScore(static_cast<int>(text.size()), *validation, text.c_str());
    } catch (const ScoreError&) {
        return 0;
    }
    if (validation->phraseCount == 0) return 0;
    CompileScore(static_cast<int>(text.size()), *played, text.c_str());
    BuildPhraseEvents(*played, played->phraseCount - 1, *events);
    BuildPlayAllEvents(*played, *events);
    std::vector<uint8_t> bytes = BuildMidiFileBytes(*events);
    if (bytes.size() < 22 + 8) __builtin_trap();  // header, track header, minimal track
    return 0;
}
