// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/practice/VoiceRangeSettings.h"

#include <QSettings>
#include <QString>

namespace {

// Keeps the voice range and the practice switch in QSettings, each call opening its own store.
// Loading checks what it reads, so absent or malformed values come back as no range or as off.
constexpr const char* kRangeLow = "listening/rangeLow";
constexpr const char* kRangeHigh = "listening/rangeHigh";
constexpr const char* kWithinRange = "listening/practiceWithinRange";

QSettings Store() { return QSettings{QStringLiteral("lirvane"), QStringLiteral("lirvane")}; }

}  // namespace

std::optional<SavedVoiceRange> LoadVoiceRange() {
    QSettings store = Store();
    bool lowOk = false;
    bool highOk = false;
    const int low = store.value(kRangeLow).toInt(&lowOk);
    const int high = store.value(kRangeHigh).toInt(&highOk);
    // A missing key fails the conversion, so half a range counts as none. A single-key range, low
    // equal to high, is accepted.
    if (!lowOk || !highOk || low < 0 || high > 127 || low > high) return std::nullopt;
    return SavedVoiceRange{low, high};
}

void SaveVoiceRange(const SavedVoiceRange& range) {
    QSettings store = Store();
    store.setValue(kRangeLow, range.lowKey);
    store.setValue(kRangeHigh, range.highKey);
    store.sync();
}

bool LoadPracticeWithinRange() {
    // Compared as text, so an absent value, being empty, reads as off.
    const QString text = Store().value(kWithinRange).toString().trimmed().toLower();
    return text == "true" || text == "1";
}

void SavePracticeWithinRange(bool on) {
    QSettings store = Store();
    store.setValue(kWithinRange, on);
    store.sync();
}
