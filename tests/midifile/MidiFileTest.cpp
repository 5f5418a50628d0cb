// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "trainer/midi/MidiFile.h"
#include "trainer/playback/EventList.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds MIDI files in memory from event lists and compares them with the expected bytes. Events
// go in through InsertByTime, BuildMidiFileBytes turns the list into a complete file, and several
// tests then look only at the track data behind the headers. The status byte 0x90 is written once,
// with the first event; each later event is just a delta time, a key and a velocity.
// AppendVariableLength, which encodes numbers in the form used for the deltas, is also tested
// alone.
std::unique_ptr<EventList> ListOf(std::initializer_list<NoteEvent> events) {
    auto list = std::make_unique<EventList>();
    for (const NoteEvent& e : events) list->InsertByTime(e);
    return list;
}

// Skips the 14-byte file header and the 8 bytes of track tag and length. The file must hold at
// least those 22 bytes.
Bytes TrackOf(const Bytes& file) { return Bytes(file.begin() + 22, file.end()); }

TEST(MidiFile, WorkedExampleByteForByte) {
    // At 960 ticks (0x03C0) per quarter note and 500 ms per quarter, each gap is 960 ticks,
    // written 87 40 because 7 x 128 + 64 = 960. The rest becomes key 1 with velocity 0. Four
    // groups of four bytes give the track length 0x10.
    const auto list = ListOf({{60, 0}, {62, 500}, {-5000, 1000}});
    const Bytes expected = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
                            0x00, 0x01, 0x03, 0xC0, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00,
                            0x00, 0x10, 0x00, 0x90, 0x3C, 0x7F, 0x87, 0x40, 0x3E, 0x7F,
                            0x87, 0x40, 0x01, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(BuildMidiFileBytes(*list), expected);
}

TEST(MidiFile, TrackShapes) {
    struct Case {
        const char* what;
        std::vector<NoteEvent> events;
        Bytes track;
    };
    // Keys 128, 316 and 0 are written as the pair 01 00, just like a rest, so they still take up
    // their place in time.
    const Case cases[] = {
        {"single event", {{67, 0}}, {0x00, 0x90, 0x43, 0x7F, 0x00, 0xFF, 0x2F, 0x00}},
        {"first event a rest",
         {{-10000, 0}, {60, 600}},
         {0x00, 0x90, 0x01, 0x00, 0x89, 0x00, 0x3C, 0x7F, 0x00, 0xFF, 0x2F, 0x00}},
        {"chord",
         {{60, 0}, {64, 0}, {67, 0}},
         {0x00, 0x90, 0x3C, 0x7F, 0x00, 0x40, 0x7F, 0x00, 0x43, 0x7F, 0x00, 0xFF, 0x2F, 0x00}},
        // The first event's time is not looked at.
        {"late first event", {{60, 5000}}, {0x00, 0x90, 0x3C, 0x7F, 0x00, 0xFF, 0x2F, 0x00}},
        // 127 is the highest data byte; a key above it would corrupt the file.
        {"keys at and above 127",
         {{127, 0}, {128, 0}, {316, 0}, {0, 0}},
         {0x00, 0x90, 0x7F, 0x7F, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFF,
          0x2F, 0x00}},
        {"empty list", {}, {0x00, 0xFF, 0x2F, 0x00}},
    };
    for (const Case& c : cases) {
        auto list = std::make_unique<EventList>();
        for (const NoteEvent& e : c.events) list->InsertByTime(e);
        const Bytes file = BuildMidiFileBytes(*list);
        EXPECT_EQ(TrackOf(file), c.track) << c.what;
        const size_t length = c.track.size();
        EXPECT_EQ(file[18], 0);
        // The length is stored with its high byte first and counts the end marker too: a single
        // event gives 8.
        EXPECT_EQ(file[20], length >> 8) << c.what;
        EXPECT_EQ(file[21], length & 0xFF) << c.what;
    }
}

TEST(MidiFile, GapsBecomeVariableLengthDeltas) {
    // A millisecond is 1.92 ticks and the fraction is dropped: 66 ms is 126.72, so 126 or 7E,
    // while 67 ms is 128.64, so 128, which already needs two bytes.
    const std::pair<int, Bytes> cases[] = {
        {66, {0x7E}},        {67, {0x81, 0x00}},         {300, {0x84, 0x40}},
        {600, {0x89, 0x00}}, {8534, {0x81, 0x80, 0x01}}, {72, {0x81, 0x0A}},
        {0, {0x00}}};
    for (const auto& [gap, delta] : cases) {
        const auto list = ListOf({{60, 1000}, {62, 1000 + gap}});
        Bytes expected = {0x00, 0x90, 0x3C, 0x7F};
        expected.insert(expected.end(), delta.begin(), delta.end());
        expected.insert(expected.end(), {0x3E, 0x7F, 0x00, 0xFF, 0x2F, 0x00});
        EXPECT_EQ(TrackOf(BuildMidiFileBytes(*list)), expected) << gap << " ms";
    }
}

TEST(MidiFile, VariableLengthQuantities) {
    // Each byte carries seven bits, highest group first, and all but the last have the top bit
    // set: 128 splits into 1 and 0, giving 81 00. A full 32-bit value needs five bytes, the first
    // holding only four bits.
    const std::pair<uint32_t, Bytes> cases[] = {{0, {0x00}},
                                                {127, {0x7F}},
                                                {128, {0x81, 0x00}},
                                                {16383, {0xFF, 0x7F}},
                                                {16384, {0x81, 0x80, 0x00}},
                                                {2097151, {0xFF, 0xFF, 0x7F}},
                                                {2097152, {0x81, 0x80, 0x80, 0x00}},
                                                {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
                                                {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const auto& [value, bytes] : cases) {
        // The byte already present must survive, which shows that the function appends and does
        // not overwrite.
        Bytes out{0xAA};
        AppendVariableLength(out, value);
        Bytes expected{0xAA};
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(out, expected) << value;
    }
}

TEST(MidiFile, LengthBytesAreBigEndianAndUntranslated) {
    // 87 events of equal time: 4 + 86 x 3 + 4 = 266 track bytes, whose length holds a 0A.
    auto list = std::make_unique<EventList>();
    for (int i = 0; i < 87; ++i) list->InsertByTime({60, 0});
    const Bytes file = BuildMidiFileBytes(*list);
    // 266 is 0x010A. Its low byte is a line feed, which a text-mode write on Windows would expand
    // to two bytes.
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 22), (Bytes{0x00, 0x00, 0x01, 0x0A}));
    EXPECT_EQ(file.size(), 22u + 266);
}

TEST(MidiFile, LongTracksAreNotCut) {
    auto list = std::make_unique<EventList>();
    // Fills the list to its capacity. Steady gaps of one second keep every later event at four
    // bytes, so the track length follows from the count alone.
    for (int i = 0; i < list->capacity; ++i) list->InsertByTime({60 + i % 12, i * 1000});
    const Bytes file = BuildMidiFileBytes(*list);
    // Each later event: a two-byte delta (1920 ticks) and its pair.
    const uint32_t length = 4 + (list->capacity - 1) * 4 + 4;
    ASSERT_EQ(file.size(), 22u + length);
    EXPECT_EQ(file[18], length >> 24);
    EXPECT_EQ(file[19], (length >> 16) & 0xFF);
    EXPECT_EQ(file[20], (length >> 8) & 0xFF);
    EXPECT_EQ(file[21], length & 0xFF);
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
}

}  // namespace
