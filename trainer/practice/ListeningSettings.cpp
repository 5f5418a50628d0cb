// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/practice/ListeningSettings.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Each setting is looked up by its exact key string. Renaming one leaves what was saved under the
// old name unread, and loading then falls back to the default.
constexpr const char* kMicrophone = "listening/microphone";
constexpr const char* kDelay = "listening/delayMs";
constexpr const char* kViewShown = "listening/viewShown";
constexpr const char* kHeadphones = "listening/headphonesAdvised";
constexpr const char* kNoteNames = "listening/noteNames";  // "numbered" or "letters"
constexpr const char* kTimingTolerance = "listening/timingToleranceMs";
constexpr const char* kRoomGroup = "listening/echoRoom";
// A response longer than this (samples) or with values beyond this is damage.
constexpr size_t kRoomMaxTaps = 96000;
constexpr float kRoomMaxTap = 100.0f;

// Compares the value as trimmed, lower-case text, so a stored bool and a hand-edited "TRUE" or "1"
// both count as yes. A missing key converts to empty text and reads as no.
bool ClearYes(const QVariant& value) {
    const QString text = value.toString().trimmed().toLower();
    return text == "true" || text == "1";
}

QSettings Store() { return QSettings{QStringLiteral("lirvane"), QStringLiteral("lirvane")}; }

// Restores the room as a unit: one field that is missing, unparsable or out of range discards the
// whole of it, so a response is not paired with the wrong rate or delay. The fields are read
// before anything is checked, so endGroup has run on each way out and the caller's later keys get
// no prefix.
std::optional<EchoRoom> LoadRoom(QSettings& store) {
    store.beginGroup(kRoomGroup);
    EchoRoom room;
    bool okRate = false, okDelay = false, okLead = false, okLevel = false;
    room.sampleRate = store.value("sampleRate").toInt(&okRate);
    room.delaySamples = store.value("delaySamples").toLongLong(&okDelay);
    room.leadSamples = store.value("leadSamples").toLongLong(&okLead);
    room.levelDb = store.value("levelDb").toDouble(&okLevel);
    // 32-bit floats, one per tap, as this machine holds them.
    const QByteArray bytes = store.value("response").toByteArray();
    store.endGroup();
    // The division drops a remainder, so the modulo test below has to catch a cut-off array: with
    // 4-byte floats, 10 bytes give 2 taps but leave 2 bytes over and are refused.
    const size_t taps = static_cast<size_t>(bytes.size()) / sizeof(float);
    if (!okRate || !okDelay || !okLead || !okLevel || room.sampleRate <= 0 ||
        room.delaySamples < 0 || room.leadSamples < 0 || !std::isfinite(room.levelDb) ||
        bytes.size() % static_cast<qsizetype>(sizeof(float)) != 0 || taps == 0 ||
        taps > kRoomMaxTaps) {
        return std::nullopt;
    }
    room.response.resize(taps);
    // Copying the bytes avoids reading floats through a char pointer that may not be aligned for
    // them.
    std::memcpy(room.response.data(), bytes.constData(), taps * sizeof(float));
    for (const float v : room.response) {
        // The finite test is needed beside the limit because a NaN compares false with everything
        // and would pass the second half.
        if (!std::isfinite(v) || std::abs(v) > kRoomMaxTap) return std::nullopt;
    }
    return room;
}
}  // namespace

// Adding half a step before the integer division rounds to the nearest step, halves upward: 84
// gives 80 and 85 gives 90. Clamping first keeps the sum non-negative, so the division's
// truncation is a floor, and 1000 stays 1000.
int RoundDelay(int ms) {
    const int clamped = std::clamp(ms, 0, ListeningSettings::MaxDelayMs);
    const int step = ListeningSettings::DelayStepMs;
    return (clamped + step / 2) / step * step;
}

int RoundTimingTolerance(int ms) {
    const int clamped = std::clamp(ms, 0, ListeningSettings::MaxTimingToleranceMs);
    const int step = ListeningSettings::DelayStepMs;
    return (clamped + step / 2) / step * step;
}

ListeningSettings LoadListeningSettings(int defaultDelayMs) {
    QSettings store = Store();
    ListeningSettings s;
    // Set before the store is read, so it stands unless a usable saved delay replaces it.
    s.delayMs = RoundDelay(defaultDelayMs);
    const QVariant microphone = store.value(kMicrophone);
    if (microphone.canConvert<QString>()) s.microphone = microphone.toString().toStdString();
    bool ok = false;
    const int delay = store.value(kDelay).toInt(&ok);
    // A failed toInt also returns 0, which is a valid delay, so ok must be tested. A saved 1200 is
    // refused, not clamped to 1000, and the default stays.
    if (ok && delay >= 0 && delay <= ListeningSettings::MaxDelayMs) s.delayMs = RoundDelay(delay);
    // Only a clear yes or no counts; anything else is damage and gives the default.
    s.viewShown = ClearYes(store.value(kViewShown));
    s.headphonesAdvised = ClearYes(store.value(kHeadphones));
    // Numbered names are the default: a missing or unknown value differs from "letters" and
    // selects them.
    s.numberedNames = store.value(kNoteNames).toString().trimmed() != QStringLiteral("letters");
    const int tolerance = store.value(kTimingTolerance).toInt(&ok);
    if (ok && tolerance >= 0 && tolerance <= ListeningSettings::MaxTimingToleranceMs) {
        s.timingToleranceMs = RoundTimingTolerance(tolerance);
    }
    s.echoRoom = LoadRoom(store);
    return s;
}

void SaveListeningEchoRoom(const std::optional<EchoRoom>& room) {
    QSettings store = Store();
    // Clearing the group first makes an empty room mean "forgotten" and leaves no field of an
    // earlier calibration beside the new ones.
    store.remove(kRoomGroup);
    if (room && !room->response.empty()) {
        store.beginGroup(kRoomGroup);
        store.setValue("sampleRate", room->sampleRate);
        store.setValue("delaySamples", static_cast<qlonglong>(room->delaySamples));
        store.setValue("leadSamples", static_cast<qlonglong>(room->leadSamples));
        store.setValue("levelDb", room->levelDb);
        store.setValue("response",
                       QByteArray(reinterpret_cast<const char*>(room->response.data()),
                                  static_cast<qsizetype>(room->response.size() * sizeof(float))));
        store.endGroup();
    }
    store.sync();
}

// Writes the choices but not settings.echoRoom, which has its own function; a room changed in the
// struct is not kept by this call.
void SaveListeningSettings(const ListeningSettings& settings) {
    QSettings store = Store();
    store.setValue(kMicrophone, QString::fromStdString(settings.microphone));
    store.setValue(kDelay, RoundDelay(settings.delayMs));
    store.setValue(kViewShown, settings.viewShown);
    store.setValue(kHeadphones, settings.headphonesAdvised);
    store.setValue(kNoteNames, settings.numberedNames ? "numbered" : "letters");
    store.setValue(kTimingTolerance, RoundTimingTolerance(settings.timingToleranceMs));
    store.sync();
}

ListeningSettings KeepCalibration(std::optional<int> measuredDelayMs, bool headphonesAdvised,
                                  int defaultDelayMs) {
    // Only these two: the other choices stay as they are (a default never saved stays one).
    if (measuredDelayMs) SaveListeningDelay(*measuredDelayMs);
    // The result is read back from the store, not assembled here, so the caller gets the rounded
    // delay and the untouched choices as the next start would load them.
    QSettings store = Store();
    store.setValue(kHeadphones, headphonesAdvised);
    store.sync();
    return LoadListeningSettings(defaultDelayMs);
}

void SaveListeningMicrophone(const std::string& device) {
    QSettings store = Store();
    store.setValue(kMicrophone, QString::fromStdString(device));
    store.sync();
}

void SaveListeningDelay(int ms) {
    QSettings store = Store();
    store.setValue(kDelay, RoundDelay(ms));
    store.sync();
}

void SaveListeningViewShown(bool shown) {
    QSettings store = Store();
    store.setValue(kViewShown, shown);
    store.sync();
}

void SaveListeningNumberedNames(bool numbered) {
    QSettings store = Store();
    store.setValue(kNoteNames, numbered ? "numbered" : "letters");
    store.sync();
}

void SaveListeningTimingTolerance(int ms) {
    QSettings store = Store();
    store.setValue(kTimingTolerance, RoundTimingTolerance(ms));
    store.sync();
}
