// SPDX-License-Identifier: GPL-3.0-or-later
// Turning compiled phrases into event lists, with the millisecond arithmetic of playback.
#include <algorithm>
#include <cmath>
#include <limits>

#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

namespace {

// Inserting one by one with InsertByTime into an empty list yields the events stably sorted
// by time (ties in insertion order), keeping the first `capacity` events when there are more.
// Appending and then sorting stably gives that same order without the quadratic shifting that
// voices of one phrase would cause.
class OrderedFill final {
  public:
    explicit OrderedFill(EventList& events) : events_{events} { events_.count = 0; }

    void Add(NoteEvent event) {
        if (events_.count >= events_.capacity) return;
        if (events_.count > 0 && events_.items[events_.count - 1].time > event.time) {
            sorted_ = false;
        }
        events_.items[events_.count++] = event;
    }

    // Puts the events added so far into their final order.
    void Finish() {
        if (sorted_) return;
        std::stable_sort(events_.items.get(), events_.items.get() + events_.count,
                         [](const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });
        sorted_ = true;
    }

    OrderedFill(const OrderedFill&) = delete;
    OrderedFill& operator=(const OrderedFill&) = delete;

  private:
    EventList& events_;
    bool sorted_ = true;
};

}  // namespace

int MsPerBeat(int tempo) { return tempo > 0 ? 60000 / tempo : 0; }

int32_t TruncateToMilliseconds(double ms) {
    if (std::isnan(ms)) return 0;
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    if (ms >= kMax) return std::numeric_limits<int32_t>::max();
    if (ms <= kMin) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(ms);
}

void BuildPhraseEvents(const Score& score, int phraseIndex, EventList& events) {
    const Phrase& phrase = score.phrases[static_cast<size_t>(phraseIndex)];
    const int msPerBeat = MsPerBeat(phrase.tempo);
    OrderedFill fill{events};
    for (size_t i = 0; i <= static_cast<size_t>(phrase.noteCount); ++i) {
        fill.Add({phrase.keys[i], TruncateToMilliseconds(phrase.onsets[i] * msPerBeat)});
    }
    fill.Finish();
}

void BuildPlayAllEvents(const Score& score, EventList& events) {
    OrderedFill fill{events};
    double offset = 0.0;
    for (size_t p = 0; p < static_cast<size_t>(score.phraseCount); ++p) {
        const Phrase& phrase = score.phrases[p];
        const int msPerBeat = MsPerBeat(phrase.tempo);
        const auto n = static_cast<size_t>(phrase.noteCount);
        for (size_t i = 0; i <= n; ++i) {
            const double t = std::trunc(phrase.onsets[i] * msPerBeat);
            fill.Add({phrase.keys[i], TruncateToMilliseconds(offset + t)});
        }
        offset += static_cast<double>(msPerBeat) * phrase.onsets[n];
    }
    fill.Finish();
}
