// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A trainer window over fakes: virtual clock, recording MIDI port, recorded
// prompt sounds, scripted boxes and dialogs, and a window host whose timer 1
// ticks in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeWindowHost.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "trainer/practice/LirvaneDlg.h"
#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

// A note-on as the port received it.
struct SentNote {
    int32_t timeMs = 0;
    int key = 0;
    bool operator==(const SentNote&) const = default;
};

inline void PrintTo(const SentNote& n, std::ostream* os) {
    *os << "{" << n.timeMs << " ms, key " << n.key << "}";
}

// The clock time at which a tick sends an event of list time `eventMs` when the timer was set
// at `startMs`: the first tick (a period after the start) whose list time reaches it.
inline int32_t SendTime(int32_t startMs, int32_t eventMs) {
    const int32_t ticks = std::max<int32_t>(1, (eventMs + 9) / 10);
    return startMs + 10 * ticks;
}

// The events of one phrase of the built-in exercises, or of the whole score, as the score
// engine lays them out.
struct PlainEvents {
    std::vector<NoteEvent> events;
    int32_t endMs = 0;  // time of the last event (the end entry)
};

class TrainerTest : public ::testing::Test {
  public:
    static constexpr int32_t kStartMs = 1000;
    static constexpr uint32_t kPromptMs = 700;

    explicit TrainerTest(uint32_t deviceCount = 1) : midi{deviceCount} {}

    void SetUp() override {
        SetTraceFolder(std::nullopt);
        setup.applicationName = "lirvane";
        setup.promptSoundPaths = {"no-such-folder/sungo.wav"};
        dlg = std::make_unique<CLirvaneDlg>(host, setup);
    }

    // Start-up as the window does it, with the records cleared afterwards.
    void Start(bool clearRecords = true) {
        ASSERT_TRUE(dlg->OnInitDialog());
        if (clearRecords) ClearRecords();
    }

    void ClearRecords() {
        midi.ClearRecords();
        sound.ClearRecords();
        dialogs.ClearRecords();
        host.ClearRecords();
        clock.ClearSleeps();
    }

    int32_t Now() { return clock.NowMs(); }

    // Moves virtual time on to untilMs, delivering every tick of timer 1 on the way.
    void RunUntil(int32_t untilMs) {
        for (;;) {
            const std::optional<int32_t> due = host.NextTick(CLirvaneDlg::PlaybackTimerId);
            if (!due || *due > untilMs) break;
            if (*due > clock.NowMs()) clock.Set(*due);
            host.TickDelivered(CLirvaneDlg::PlaybackTimerId);
            dlg->OnTimer(CLirvaneDlg::PlaybackTimerId);
        }
        if (clock.NowMs() < untilMs) clock.Set(untilMs);
    }
    void RunFor(int32_t ms) { RunUntil(clock.NowMs() + ms); }

    // Note-ons received by the port; fails the test on any other message.
    std::vector<SentNote> Notes() {
        std::vector<SentNote> notes;
        for (const platform::RecordedMidiMessage& m : midi.Messages()) {
            EXPECT_EQ(m.message & 0xFF00FFu, 0x7F0090u) << std::hex << m.message;
            notes.push_back({m.timeMs, static_cast<int>((m.message >> 8) & 0xFF)});
        }
        return notes;
    }

    std::vector<int32_t> PromptTimes() {
        std::vector<int32_t> times;
        for (const platform::RecordedSound& s : sound.Played()) times.push_back(s.timeMs);
        return times;
    }

    // The built-in phrase's (or the current score's) events as the engine builds them.
    PlainEvents PhraseEvents(int phrase) {
        EventList list;
        BuildPhraseEvents(dlg->m_score, phrase, list);
        return Plain(list);
    }
    PlainEvents PlayAllEvents() {
        EventList list;
        BuildPlayAllEvents(dlg->m_score, list);
        return Plain(list);
    }

    // Appends the note-ons of one playing of `events` raised by `raise`, timer set at startMs.
    static void ExpectPlaying(std::vector<SentNote>& expected, const PlainEvents& events,
                              int32_t startMs, int raise = 0) {
        for (const NoteEvent& e : events.events) {
            if (e.key + raise > 0) expected.push_back({SendTime(startMs, e.time), e.key + raise});
        }
    }

    platform::FakeClock clock{kStartMs};
    platform::RecordingMidiOut midi;
    platform::RecordingSoundPlayback sound{&clock, kPromptMs};
    platform::ScriptedDialogs dialogs;
    platform::FakeWindowHost host;
    platform::ScopedClock scopedClock{clock};
    platform::ScopedMidiOut scopedMidi{midi};
    platform::ScopedSoundPlayback scopedSound{sound};
    platform::ScopedDialogs scopedDialogs{dialogs};
    TrainerSetup setup;
    std::unique_ptr<CLirvaneDlg> dlg;  // last: closes its device while the fakes are installed

  private:
    static PlainEvents Plain(const EventList& list) {
        PlainEvents plain;
        plain.events.assign(list.items.get(), list.items.get() + list.count);
        plain.endMs = list.count > 0 ? list.items[list.count - 1].time : 0;
        return plain;
    }
};
