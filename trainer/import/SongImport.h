// SPDX-License-Identifier: GPL-3.0-or-later
// Songs from other programs' files (MusicXML, compressed MusicXML, Standard MIDI Files) turned
// into the trainer's score text.
//
// The score text is UTF-8 with LF line ends, the form the edit box holds: "do=" from the key
// signature (minor keys as their relative major, so that la is the tonic), "s=" from the tempo
// (quarter notes per minute), one beat per quarter note, chords as zero-beat notes with the
// highest note last, one phrase per line, title and lyrics in comments. It always compiles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "trainer/import/ImportedSong.h"

// Most bytes of a file that the importer reads (a larger file is refused).
inline constexpr size_t ImportFileLimitMegabytes = 64;

struct ImportOptions {
    std::string part;   // "" chooses the sung part; otherwise a number from 1 or a part's name
    std::string voice;  // "" takes the part's first voice; otherwise the voice's number
    int phraseBars = 4;  // a phrase ends at the latest after this many bars
};

struct ImportResult {
    bool ok = false;
    std::string text;                     // the score text (on a limit failure: up to the cut)
    std::vector<ImportProblem> problems;  // what was approximated or left out, in score order
    ImportProblem failure;                // when !ok
    std::string partTaken;                // the part's name (or id)
};

enum class SongFileKind { MusicXml, CompressedMusicXml, MidiFile, Unknown };

// The kind of a file by its first bytes ("MThd", a zip header, XML).
SongFileKind DetectSongFileKind(std::string_view bytes);

// Reads a file's bytes into a song (every part and voice).
SongReadResult ReadSong(std::string_view bytes);
SongReadResult ReadMusicXml(std::string_view xml);
SongReadResult ReadCompressedMusicXml(std::string_view zip);
SongReadResult ReadMidiFile(std::string_view smf);

// The part that `options.part` names, or the sung part: the first with lyrics, else the first
// whose name says voice, soprano, alto, tenor, bass, melody, 唱 or 声部, else the first with
// notes. -1 when no part matches (`failure` says why).
int ChoosePart(const ImportedSong& song, const std::string& request, ImportProblem& failure);

// One line per part: "N<TAB>name<TAB>voices 1, 2<TAB>lyrics" (the last only with lyrics).
std::vector<std::string> DescribeParts(const ImportedSong& song);

// The score text of the chosen part and voice.
ImportResult ConvertSong(const ImportedSong& song, const ImportOptions& options);

// ReadSong and ConvertSong in one.
ImportResult ImportSongBytes(std::string_view bytes, const ImportOptions& options);

// Writing lengths and pitches in the notation (exposed for the tests).
// The nearest length one beat field can write (at least 1/64 beat), and its field text.
double NearestNoteLength(double beats);
std::string BeatFieldText(double beats);  // beats must be writable
bool IsWritableLength(double beats);
// The pitch field for `key` in a key whose do lies `doOffset` semitones above middle C.
std::string PitchFieldText(int key, int doOffset);
