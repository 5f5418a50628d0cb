// SPDX-License-Identifier: GPL-3.0-or-later
// An hour of practice in virtual time: the memory in use stays flat, the event list keeps its
// one storage, and every note-on goes out exactly when the practice schedule says, up to the
// last one. Run once from the process's start and once across the clock's wrap-around (the
// 32-bit millisecond clock wraps after 24.8 days of running).
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/WindowHost.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "trainer/practice/LirvaneDlg.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define HARDENING_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HARDENING_ASAN 1
#endif
#endif

#if defined(HARDENING_ASAN)
// The address sanitizer keeps the heap itself and counts what is in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes of heap in use by the whole process.
size_t HeapInUse() {
#if defined(HARDENING_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Virtual time as a 64-bit count of milliseconds since the test began; the trainer reads it
// as the 32-bit clock it is, starting at `origin` and wrapping as the real one does.
class WrappingClock final : public platform::ClockBackend {
  public:
    explicit WrappingClock(uint32_t origin) : origin_{origin} {}
    int32_t NowMs() override { return static_cast<int32_t>(origin_ + static_cast<uint32_t>(t_)); }
    void SleepMs(uint32_t ms) override { t_ += ms; }
    int64_t Elapsed() const { return t_; }
    void SetElapsed(int64_t t) { t_ = t; }
    // Elapsed time of a reading taken within the last 2^32 ms.
    int64_t ElapsedAt(int32_t reading) const { return static_cast<uint32_t>(reading) - origin_; }

  private:
    uint32_t origin_;
    int64_t t_ = 0;
};

// Timer 1 of a window, ticking in virtual time.
class TickingHost final : public platform::WindowHost {
  public:
    explicit TickingHost(WrappingClock& clock) : clock_{clock} {}
    bool SetTimer(unsigned, unsigned periodMs) override {
        period_ = periodMs;
        next_ = clock_.Elapsed() + periodMs;
        set_ = true;
        return true;
    }
    bool KillTimer(unsigned) override {
        const bool was = set_;
        set_ = false;
        return was;
    }
    std::string TakeEditText() override { return {}; }
    void ShowEditText(const std::string&) override {}
    QWidget* Owner() override { return nullptr; }

    // Delivers every tick due up to `until`; a tick that fell due while the trainer was
    // blocked comes as soon as it is free again, as a window timer's does.
    void RunUntil(int64_t until, CLirvaneDlg& dlg) {
        while (set_ && next_ <= until) {
            if (next_ > clock_.Elapsed()) clock_.SetElapsed(next_);
            next_ += period_;
            dlg.OnTimer(CLirvaneDlg::PlaybackTimerId);
        }
        if (clock_.Elapsed() < until) clock_.SetElapsed(until);
    }

  private:
    WrappingClock& clock_;
    bool set_ = false;
    int64_t next_ = 0;
    unsigned period_ = 0;
};

// The prompt sound, taking its time on the virtual clock.
class TimedPrompt final : public platform::SoundPlaybackService {
  public:
    TimedPrompt(WrappingClock& clock, uint32_t ms) : clock_{clock}, ms_{ms} {
        started_.reserve(1000);
    }
    void PlayFileSync(const std::string&) override {
        started_.push_back(clock_.Elapsed());
        clock_.SleepMs(ms_);
    }
    const std::vector<int64_t>& Started() const { return started_; }

  private:
    WrappingClock& clock_;
    uint32_t ms_;
    std::vector<int64_t> started_;
};

struct Note {
    int64_t atMs = 0;  // since the test began
    int key = 0;
    bool operator==(const Note&) const = default;
};

void PrintTo(const Note& n, std::ostream* os) {
    *os << "{" << n.atMs << " ms, key " << n.key << "}";
}

// When a tick sends an event of list time `eventMs` of a list started at `startMs`.
int64_t SendTime(int64_t startMs, int32_t eventMs) {
    return startMs + 10 * std::max<int64_t>(1, (eventMs + 9) / 10);
}

struct Schedule {
    std::vector<Note> notes;
    std::vector<int64_t> prompts;  // when each prompt sound begins
};

// The practice schedule from a press at `pressMs` up to `untilMs`: each phrase 24 times, raised
// a semitone every second time, a reference tone and 2 s of waiting before the even playings,
// the prompt before the odd ones, the list's end noticed a tick after its end entry.
Schedule PracticeSchedule(const Score& score, int64_t pressMs, int64_t untilMs, int64_t promptMs) {
    Schedule schedule;
    std::vector<Note>& notes = schedule.notes;
    int64_t t = pressMs;
    for (int phrase = 0; t <= untilMs; phrase = (phrase + 1) % score.phraseCount) {
        EventList list;
        BuildPhraseEvents(score, phrase, list);
        const int32_t endMs = list.items[list.count - 1].time;
        for (int step = 0; step < 24; ++step) {
            const int raise = step / 2;
            if (step % 2 == 0) {
                const int key = list.items[0].key + raise;
                if (key > 0 && key <= 127) notes.push_back({t, key});
                t += 2000;
            } else {
                if (t <= untilMs) schedule.prompts.push_back(t);
                t += promptMs;
            }
            for (int32_t i = 0; i < list.count; ++i) {
                const int key = list.items[i].key + raise;
                if (key > 0 && key <= 127) notes.push_back({SendTime(t, list.items[i].time), key});
            }
            t = SendTime(t, endMs) + 10;
        }
    }
    std::erase_if(notes, [untilMs](const Note& n) { return n.atMs > untilMs; });
    return schedule;
}

class HourOfPractice : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HourOfPractice, KeepsItsMemoryAndItsSchedule) {
    constexpr int64_t kHourMs = 60 * 60 * 1000;
    constexpr int64_t kChunkMs = 10 * 1000;
    constexpr uint32_t kPromptMs = 700;

    WrappingClock clock{GetParam()};
    platform::RecordingMidiOut midi;
    TimedPrompt prompt{clock, kPromptMs};
    platform::ScriptedDialogs dialogs;
    TickingHost host{clock};
    platform::ScopedClock scopedClock{clock};
    platform::ScopedMidiOut scopedMidi{midi};
    platform::ScopedSoundPlayback scopedSound{prompt};
    platform::ScopedDialogs scopedDialogs{dialogs};
    TrainerSetup setup;
    setup.promptSoundPaths = {"no-such-folder/sungo.wav"};
    auto dlg = std::make_unique<CLirvaneDlg>(host, setup);
    ASSERT_TRUE(dlg->OnInitDialog());
    ASSERT_TRUE(dialogs.Boxes().empty());

    const Schedule expected = PracticeSchedule(dlg->m_score, 0, kHourMs, kPromptMs);
    std::vector<Note> sent;
    sent.reserve(expected.notes.size() + 1000);
    const NoteEvent* const storage = dlg->m_events.items.get();
    int maxEntries = 0;
    for (int p = 0; p < dlg->m_score.phraseCount; ++p) {
        maxEntries = std::max(maxEntries, dlg->m_score.phrases[p].noteCount + 1);
    }

    dlg->OnPractice();
    size_t heapAfterFiveMinutes = 0;
    for (int64_t until = kChunkMs; until <= kHourMs; until += kChunkMs) {
        host.RunUntil(until, *dlg);
        for (const platform::RecordedMidiMessage& m : midi.Messages()) {
            sent.push_back({clock.ElapsedAt(m.timeMs), static_cast<int>((m.message >> 8) & 0xFF)});
        }
        midi.ClearRecords();
        ASSERT_EQ(dlg->m_events.items.get(), storage);
        ASSERT_EQ(dlg->m_events.capacity, EventList::Capacity);
        ASSERT_GT(dlg->m_events.count, 0);
        ASSERT_LE(dlg->m_events.count, maxEntries);
        if (until == 5 * 60 * 1000) heapAfterFiveMinutes = HeapInUse();
    }
    const size_t heapAtTheEnd = HeapInUse();

    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(dlg->m_mode, PlayMode::Practice);
    // Every note-on and prompt of the hour, the last ones included, at its scheduled millisecond.
    ASSERT_GT(expected.notes.size(), 5000u);
    EXPECT_EQ(sent.size(), expected.notes.size());
    const auto differ =
        std::mismatch(sent.begin(), sent.end(), expected.notes.begin(), expected.notes.end());
    if (differ.first != sent.end() || differ.second != expected.notes.end()) {
        ADD_FAILURE() << "note " << (differ.first - sent.begin()) << " differs from the schedule: "
                      << (differ.first != sent.end() ? testing::PrintToString(*differ.first)
                                                     : "none")
                      << " sent, "
                      << (differ.second != expected.notes.end()
                              ? testing::PrintToString(*differ.second)
                              : "none")
                      << " due";
    }
    EXPECT_EQ(prompt.Started(), expected.prompts);
    RecordProperty("HeapAfter5Min", std::to_string(heapAfterFiveMinutes));
    RecordProperty("HeapAfter60Min", std::to_string(heapAtTheEnd));
    // The heap may move by a few records' worth of vector growth, never with the playings.
    EXPECT_LE(heapAtTheEnd, heapAfterFiveMinutes + 16 * 1024)
        << "after 5 min: " << heapAfterFiveMinutes << " bytes, after 60 min: " << heapAtTheEnd;
}

INSTANTIATE_TEST_SUITE_P(Clocks, HourOfPractice,
                         ::testing::Values(1000u, 0x7FFFFFFFu - 30u * 60u * 1000u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param == 1000u ? std::string{"FromProcessStart"}
                                                        : std::string{"AcrossTheClockWrap"};
                         });

}  // namespace
