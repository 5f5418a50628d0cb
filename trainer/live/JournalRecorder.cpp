// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/live/JournalRecorder.h"

#include <QCryptographicHash>
#include <QByteArray>

#include <cmath>

#include "trainer/journal/JournalDatabase.h"

// Turns a judged playing into the entry the practice journal keeps: the score's text and title,
// and a record of the playing with its notes. The score's key is a hash of its text alone, so a
// change of one character gives another key while a new title does not. The overload taking the
// program clock only works out the wall-clock start and hands over to the other, which does the
// copying.
std::string ScoreKey(const std::string& text) {
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
        QCryptographicHash::Sha256);
    return hash.toHex().toStdString();
}

namespace {
const char* ModeName(PlayMode mode) {
    switch (mode) {
        case PlayMode::Practice: return "practice";
        case PlayMode::Teach: return "teaching";
        case PlayMode::PlayAll: return "playall";
        case PlayMode::Repeat: return "repeat";
    }
    return "playall";
}
}  // namespace

JournalEntry JournalEntryOf(const JudgedPlaying& judged,
                            std::chrono::system_clock::time_point startedAt) {
    JournalEntry entry;
    if (judged.source) {
        entry.scoreText = judged.source->text;
        entry.playing.scoreTitle = judged.source->title;
    }
    JournalPlaying& p = entry.playing;
    p.startedAt = JournalTime(startedAt);
    p.scoreSha256 = ScoreKey(entry.scoreText);
    p.mode = ModeName(judged.mode);
    const bool onePhrase = judged.mode == PlayMode::Practice || judged.mode == PlayMode::Teach;
    if (onePhrase) p.phrase = judged.phraseIndex;
    if (judged.mode == PlayMode::Practice) p.level = judged.step;
    p.raise = judged.raise;
    // Rounded to a whole number, halves upwards: 87.5 is kept as 88. An unfinished playing gets no
    // score.
    if (judged.finished && judged.score) p.score = static_cast<int>(std::lround(*judged.score));
    p.finished = judged.finished;
    p.delayMs = judged.delayMs;
    p.microphone = judged.microphone;
    for (size_t i = 0; i < judged.results.size() && i < judged.targets.size(); ++i) {
        const TargetNote& t = judged.targets[i];
        const NoteResult& r = judged.results[i];
        JournalNote n;
        n.idx = static_cast<int>(i);
        n.key = t.key;
        n.startMs = t.startMs;
        n.endMs = t.endMs;
        n.sung = r.sung;
        // Cents and octave mean something only for a sung note, so otherwise they stay untouched.
        if (r.sung) {
            n.cents = r.cents;
            n.octave = r.octave;
        }
        p.notes.push_back(n);
    }
    return entry;
}

JournalEntry JournalEntryOf(const JudgedPlaying& judged, int32_t nowMs) {
    // Widened to 64 bits before subtracting: now 65000 and begun at 5000 puts the start 60 s back.
    const auto ago = std::chrono::milliseconds{int64_t{nowMs} - judged.beganClockMs};
    return JournalEntryOf(judged, std::chrono::system_clock::now() - ago);
}
