// SPDX-License-Identifier: GPL-3.0-or-later
// The event list's storage and its ordered insertion.
#include "trainer/playback/EventList.h"

#include <algorithm>

EventList::EventList() : items{MakeZeroedArray<NoteEvent>(Capacity)} {}

bool EventList::InsertByTime(NoteEvent event) {
    if (count >= capacity) return false;
    // Scan from the end: events are mostly appended in time order.
    int32_t j = count;
    while (j > 0 && items[j - 1].time > event.time) --j;
    std::move_backward(items.get() + j, items.get() + count, items.get() + count + 1);
    items[j] = event;
    ++count;
    return true;
}

void EventList::Rewind() {
    cursor = 0;
    elapsed = 0;
}
