// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/import/SongImport.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Recognises a song file by its first bytes, hands it to the matching reader and has the result
// converted to score text. ImportSongBytes runs ReadSong and then ConvertSong, passing a read
// failure on unchanged. ConvertSong comes back to ChoosePart for the part to use, and
// DescribeParts lists parts under the same one-based numbers that ChoosePart accepts. A part
// counts as having notes once one entry has a key; rests alone do not count.
bool HasNotes(const SongPart& part) {
    for (const SongVoice& v : part.voices)
        for (const SongNote& n : v.notes)
            if (!n.keys.empty()) return true;
    return false;
}

std::string Lower(std::string s) {
    // The cast is needed because tolower is undefined for negative values, which bytes of UTF-8
    // text can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A word anywhere in the name is enough, so "Mezzo-Soprano 2" matches.
bool NameSaysSung(const std::string& name) {
    const std::string lower = Lower(name);
    for (const char* word : {"voice", "vocal", "soprano", "alto", "tenor", "bass", "melody",
                             "唱", "声部"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

SongFileKind DetectSongFileKind(std::string_view bytes) {
    if (bytes.starts_with("MThd")) return SongFileKind::MidiFile;
    // A zip archive starts with a file entry, or with the end record when it is empty.
    if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06"))
        return SongFileKind::CompressedMusicXml;
    size_t i = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
    // Any text whose first character after a byte order mark and white space is '<' counts as
    // MusicXML here; its content is left to the reader. Empty input falls through to Unknown.
    if (i < bytes.size() && bytes[i] == '<') return SongFileKind::MusicXml;
    return SongFileKind::Unknown;
}

SongReadResult ReadSong(std::string_view bytes) {
    switch (DetectSongFileKind(bytes)) {
        case SongFileKind::MidiFile: return ReadMidiFile(bytes);
        case SongFileKind::CompressedMusicXml: return ReadCompressedMusicXml(bytes);
        case SongFileKind::MusicXml: return ReadMusicXml(bytes);
        case SongFileKind::Unknown: break;
    }
    SongReadResult result;
    result.failure = {ImportProblemKind::NotMusic, {}, {}, {}};
    return result;
}

// Returns a zero-based index, or -1 with failure set. A part asked for is returned even if it is
// for drums or has no notes.
int ChoosePart(const ImportedSong& song, const std::string& request, ImportProblem& failure) {
    const int count = static_cast<int>(song.parts.size());
    if (!request.empty()) {
        const bool number =
            std::all_of(request.begin(), request.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Fewer than six digits cannot overflow stoi. A number outside 1 to count goes on to the
        // name search, so a part named "1812" can still be found.
        if (number && request.size() < 6) {
            const int n = std::stoi(request);
            if (n >= 1 && n <= count) return n - 1;
        }
        // Exact matches go before those ignoring case, so parts named "Alto" and "alto" can both
        // be reached.
        for (int i = 0; i < count; ++i)
            if (song.parts[static_cast<size_t>(i)].name == request ||
                song.parts[static_cast<size_t>(i)].id == request)
                return i;
        for (int i = 0; i < count; ++i)
            if (Lower(song.parts[static_cast<size_t>(i)].name) == Lower(request)) return i;
        failure = {ImportProblemKind::NoSuchPart, {}, request, {}};
        return -1;
    }
    // Without a request, lyrics are the strongest sign of a sung part, then a telling name, then
    // simply the first part with notes. Drum parts are passed over in all three rounds.
    for (int i = 0; i < count; ++i) {
        const SongPart& p = song.parts[static_cast<size_t>(i)];
        if (!p.drums && p.hasLyrics && HasNotes(p)) return i;
    }
    for (int i = 0; i < count; ++i) {
        const SongPart& p = song.parts[static_cast<size_t>(i)];
        if (!p.drums && NameSaysSung(p.name) && HasNotes(p)) return i;
    }
    for (int i = 0; i < count; ++i) {
        const SongPart& p = song.parts[static_cast<size_t>(i)];
        if (!p.drums && HasNotes(p)) return i;
    }
    const bool drums = std::any_of(song.parts.begin(), song.parts.end(),
                                   [](const SongPart& p) { return p.drums && HasNotes(p); });
    failure = {drums ? ImportProblemKind::OnlyDrums : ImportProblemKind::NoNotes, {}, {}, {}};
    return -1;
}

// One line a part, with tabs between number, name (or id when unnamed), voices with notes, and the
// optional marks for drums and lyrics. The voice ids are those that ConvertSong accepts in its
// options.
std::vector<std::string> DescribeParts(const ImportedSong& song) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < song.parts.size(); ++i) {
        const SongPart& p = song.parts[i];
        std::string line = std::to_string(i + 1) + '\t' + (p.name.empty() ? p.id : p.name) + '\t';
        std::string voices;
        for (const SongVoice& v : p.voices)
            if (std::any_of(v.notes.begin(), v.notes.end(),
                            [](const SongNote& n) { return !n.keys.empty(); }))
                voices += (voices.empty() ? "" : ", ") + v.id;
        line += voices.empty() ? "no notes" : "voices " + voices;
        if (p.drums) line += "\tdrums";
        if (p.hasLyrics) line += "\tlyrics";
        lines.push_back(line);
    }
    return lines;
}

ImportResult ImportSongBytes(std::string_view bytes, const ImportOptions& options) {
    SongReadResult read = ReadSong(bytes);
    if (!read.ok) {
        ImportResult result;
        result.failure = read.failure;
        return result;
    }
    return ConvertSong(read.song, options);
}
