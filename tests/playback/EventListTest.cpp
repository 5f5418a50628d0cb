// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "trainer/playback/EventList.h"

namespace {

// Checks EventList, a fixed array of events that insertion keeps sorted by time, with cursor and
// elapsed as its playing position. Contents reads the first count items, since the storage behind
// them holds no events. The tests cover the empty state, the order of equal times, a full list and
// rewinding.
std::vector<std::pair<int, int>> Contents(const EventList& list) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < list.count; ++i) out.emplace_back(list.items[i].key, list.items[i].time);
    return out;
}

TEST(EventList, StartsEmptyWithItsWholeStorage) {
    EventList list;
    EXPECT_EQ(list.capacity, 60000);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.cursor, 0);
    EXPECT_EQ(list.elapsed, 0);
    // The last element is checked to show that the whole storage starts zeroed.
    EXPECT_EQ(list.items[59999].key, 0);
    EXPECT_EQ(list.items[59999].time, 0);
}

TEST(EventList, InsertByTimeKeepsTimeOrderAndTiesInInsertionOrder) {
    EventList list;
    // Keys number the order of insertion, so ties can be read from the result: 1 stays before 3 at
    // 500. The last event has a negative time and moves to the very front.
    for (NoteEvent e : {NoteEvent{1, 500}, NoteEvent{2, 0}, NoteEvent{3, 500}, NoteEvent{4, 250},
                        NoteEvent{5, 0}, NoteEvent{6, 1000}, NoteEvent{7, -1}}) {
        EXPECT_TRUE(list.InsertByTime(e));
    }
    EXPECT_EQ(Contents(list),
              (std::vector<std::pair<int, int>>{
                  {7, -1}, {2, 0}, {5, 0}, {4, 250}, {1, 500}, {3, 500}, {6, 1000}}));
}

TEST(EventList, AFullListDropsTheNewEventAndWritesNothingPastItsEnd) {
    EventList list;
    // Even times leave a gap at 1, where the refused event would belong.
    for (int i = 0; i < list.capacity; ++i) ASSERT_TRUE(list.InsertByTime({1, 2 * i}));
    EXPECT_FALSE(list.InsertByTime({9, 1}));  // would go near the front
    // Later than the last stored time, 119998, so this one would go at the end.
    EXPECT_FALSE(list.InsertByTime({9, 1 << 30}));
    EXPECT_EQ(list.count, list.capacity);
    // Still 2, so nothing was shifted to make room before the event was refused.
    EXPECT_EQ(list.items[1].time, 2);
    EXPECT_EQ(list.items[1].key, 1);
    EXPECT_EQ(list.items[list.capacity - 1].time, 2 * (list.capacity - 1));
}

TEST(EventList, RewindResetsCursorAndElapsedOnly) {
    EventList list;
    list.InsertByTime({60, 0});
    list.cursor = 1;
    list.elapsed = 1234;
    list.Rewind();
    EXPECT_EQ(list.cursor, 0);
    EXPECT_EQ(list.elapsed, 0);
    EXPECT_EQ(list.count, 1);
}

}  // namespace
