// SPDX-License-Identifier: GPL-3.0-or-later
// How the score engine's time grows with the text: compile, play-all event building and MIDI
// file bytes for texts of N bytes, N doubling up to just under the trainer's 30000-byte limit.
//
// Two shapes of text: many short phrases (the usual score), and one phrase of two long voices
// (the second voice's events all fall between the first voice's ones). The "OneByOne" rows insert
// the same events with EventList::InsertByTime one at a time, for comparison with the building
// the engine uses. Each family reports its fitted complexity (BigO) over the sizes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trainer/midi/MidiFile.h"
#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

namespace {

enum class Shape { ManyPhrases, TwoVoices };

// A text of fewer than `bytes` bytes.
std::string MakeText(Shape shape, int bytes) {
    std::string text;
    if (shape == Shape::ManyPhrases) {
        const std::string phrase = "0.1,1,0.1,3,0.1,5,0.1,3,1,1,0,1,0,3,1,5|";
        text = "s=100,";
        while (static_cast<int>(text.size() + phrase.size()) < bytes) text += phrase;
        return text;
    }
    // One phrase: voice one of half-beat notes, voice two one whole note then half-beat notes,
    // equally long. About six bytes a note.
    const int notes = (bytes - 8) / 12;
    for (int i = 0; i < notes; ++i) text += "0.1,1,";
    text += "&1,5,";
    for (int i = 0; i < notes - 2; ++i) text += "0.1,5,";
    return text;
}

struct Fixture {
    explicit Fixture(Shape shape, int bytes) : text{MakeText(shape, bytes)} {
        SetTraceFolder(std::nullopt);
        CompileScore(static_cast<int>(text.size()), *score, text.c_str());
    }
    std::string text;
    std::unique_ptr<Score> score = std::make_unique<Score>();
    std::unique_ptr<EventList> events = std::make_unique<EventList>();
};

Shape ShapeOf(const benchmark::State& state) { return static_cast<Shape>(state.range(0)); }

void Label(benchmark::State& state, const Fixture& f) {
    state.SetComplexityN(static_cast<int64_t>(f.text.size()));
    state.counters["bytes"] = static_cast<double>(f.text.size());
    state.counters["events"] = f.events->count;
}

void BM_Compile(benchmark::State& state) {
    Fixture f{ShapeOf(state), static_cast<int>(state.range(1))};
    for (auto _ : state) {
        CompileScore(static_cast<int>(f.text.size()), *f.score, f.text.c_str());
        benchmark::DoNotOptimize(f.score->phraseCount);
    }
    BuildPlayAllEvents(*f.score, *f.events);
    Label(state, f);
}

void BM_BuildPlayAll(benchmark::State& state) {
    Fixture f{ShapeOf(state), static_cast<int>(state.range(1))};
    for (auto _ : state) {
        BuildPlayAllEvents(*f.score, *f.events);
        benchmark::DoNotOptimize(f.events->items.get());
    }
    Label(state, f);
}

// The same list built by inserting every event by itself.
void BM_BuildPlayAllOneByOne(benchmark::State& state) {
    Fixture f{ShapeOf(state), static_cast<int>(state.range(1))};
    BuildPlayAllEvents(*f.score, *f.events);
    std::vector<NoteEvent> sequence;
    double offset = 0.0;
    for (int p = 0; p < f.score->phraseCount; ++p) {
        const Phrase& phrase = f.score->phrases[p];
        const int ms = MsPerBeat(phrase.tempo);
        for (int i = 0; i <= phrase.noteCount; ++i) {
            const double t = std::trunc(phrase.onsets[i] * ms);
            sequence.push_back({phrase.keys[i], TruncateToMilliseconds(offset + t)});
        }
        offset += ms * phrase.onsets[phrase.noteCount];
    }
    for (auto _ : state) {
        f.events->count = 0;
        for (const NoteEvent& e : sequence) f.events->InsertByTime(e);
        benchmark::DoNotOptimize(f.events->items.get());
    }
    Label(state, f);
}

void BM_WriteMidi(benchmark::State& state) {
    Fixture f{ShapeOf(state), static_cast<int>(state.range(1))};
    BuildPlayAllEvents(*f.score, *f.events);
    for (auto _ : state) {
        std::vector<uint8_t> bytes = BuildMidiFileBytes(*f.events);
        benchmark::DoNotOptimize(bytes.data());
    }
    Label(state, f);
}

void BM_WholePath(benchmark::State& state) {
    Fixture f{ShapeOf(state), static_cast<int>(state.range(1))};
    for (auto _ : state) {
        CompileScore(static_cast<int>(f.text.size()), *f.score, f.text.c_str());
        BuildPlayAllEvents(*f.score, *f.events);
        std::vector<uint8_t> bytes = BuildMidiFileBytes(*f.events);
        benchmark::DoNotOptimize(bytes.data());
    }
    Label(state, f);
}

void Sizes(benchmark::internal::Benchmark* b, Shape shape) {
    b->ArgNames({"shape", "bytes"});
    for (int bytes : {3750, 7500, 15000, 30000}) b->Args({static_cast<int>(shape), bytes});
    b->Complexity(benchmark::oAuto);
}

#define KIT_SHAPES(fn)                                                                             \
    BENCHMARK(fn)->Name(#fn "/ManyPhrases")->Apply([](auto* b) { Sizes(b, Shape::ManyPhrases); }); \
    BENCHMARK(fn)->Name(#fn "/TwoVoices")->Apply([](auto* b) { Sizes(b, Shape::TwoVoices); })

KIT_SHAPES(BM_Compile);
KIT_SHAPES(BM_BuildPlayAll);
KIT_SHAPES(BM_BuildPlayAllOneByOne);
KIT_SHAPES(BM_WriteMidi);
KIT_SHAPES(BM_WholePath);

// The console table, followed by the factor by which each family's CPU time grows from one
// text size to the next (the text doubles each time; about 2 means linear growth).
class GrowthReporter final : public benchmark::ConsoleReporter {
  public:
    GrowthReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            auto& points = families_[run.run_name.function_name];
            points.emplace_back(run.complexity_n, run.GetAdjustedCPUTime());
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nGrowth of CPU time when the text doubles (bytes: factor):\n");
        for (const auto& [family, points] : families_) {
            std::printf("  %-36s", family.c_str());
            for (size_t i = 1; i < points.size(); ++i) {
                std::printf("  %lld->%lld: x%.2f", static_cast<long long>(points[i - 1].first),
                            static_cast<long long>(points[i].first),
                            points[i].second / points[i - 1].second);
            }
            std::printf("\n");
        }
    }

  private:
    std::map<std::string, std::vector<std::pair<int64_t, double>>> families_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
