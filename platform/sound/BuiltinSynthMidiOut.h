// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI output service with one device: the built-in software synthesizer,
// FluidSynth playing a General MIDI soundfont through an SDL2 output stream.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/MidiOut.h"
#include "platform/RenderedOutput.h"
#include "platform/SynthSoundfont.h"

namespace platform {

class SdlAudioSession;
struct LoadedSynth;

struct SynthSettings {
    int sampleRate = 44100;
    // Frames per period. A note-on is heard from the start of the next period,
    // so the period bounds both latency and timing jitter.
    int periodFrames = 512;
    int polyphony = 128;
    // Load only the samples of the instruments in use (see Open).
    bool dynamicSampleLoading = true;
    // After this long with the output silent the stream closes, so an idle
    // program costs nothing; the next message opens it again. 0: never close.
    int idleCloseMs = 3000;
    // A timed message sounds this long after its due time. It must cover the latest a
    // scheduler tick finds a due note (10 ms measured) plus one period, so that the
    // note's place is still ahead of the rendered sound when the message arrives.
    int32_t timedDelayMs = 30;
};

// What the audio callback of an open port has cost so far.
struct RenderCost {
    int64_t callbacks = 0;
    int64_t nanoseconds = 0;  // steady time spent inside the callback
    bool realTime = false;    // the stream's thread runs with real-time priority
};

// Starts loading device 0's synthesizer (settings and soundfont, at the sample
// rate asked for) on a worker thread, so that it overlaps the rest of the
// program's start. The next Open of device 0 with the same soundfont and
// settings takes it over, waiting for it if need be; should the output grant
// another rate, Open loads the synthesizer again at that rate. Call it at the
// very start of main.
void PreloadBuiltinSynth(std::vector<std::string> soundfonts = {}, SynthSettings settings = {});

// Why a soundfont file cannot be played (missing, not a file, unreadable, not a
// soundfont), or "". Reads only the file's header.
std::string SoundfontFileProblem(const std::string& path);

class BuiltinSynthMidiOut final : public MidiOutService,
                                  public RenderedOutput,
                                  public SynthSoundfontService {
  public:
    // Called on the audio thread after each period is rendered (stereo, interleaved).
    using RenderObserver = std::function<void(const float* samples, int frames)>;

    explicit BuiltinSynthMidiOut(std::vector<std::string> soundfonts = {},
                                 SynthSettings settings = {});
    ~BuiltinSynthMidiOut() override;

    // The soundfont device 0 would load: the one chosen with UseSoundfont while it is
    // a readable soundfont, else the first default candidate that is; empty when none is.
    std::string Soundfont() const;
    // The period that Open actually got from the output, in frames and Hz (0 while closed).
    int ObtainedPeriodFrames() const;
    int ObtainedSampleRate() const;
    // For measurements: sees every rendered period of ports opened afterwards.
    void SetRenderObserver(RenderObserver observer);
    // Voices sounding on the open port with this handle (-1 if not ours).
    int ActiveVoices(MidiOutHandle handle);
    // Whether the port's output stream is open now (it closes while idle).
    bool OutputOpen(MidiOutHandle handle);
    // For measurements: the audio callback's cost on the open port (zeros if not ours).
    RenderCost RenderCostOf(MidiOutHandle handle);

    uint32_t DeviceCount() override;
    std::string DeviceName(uint32_t device) override;
    MidiResult Open(MidiOutHandle* handle, uint32_t device, MidiOutCallback callback,
                    uintptr_t instance) override;
    MidiResult ShortMessage(MidiOutHandle handle, uint32_t message) override;
    // Starts the message at its sample position: dueMs plus timedDelayMs on the
    // program clock, to FluidSynth's 64-frame block.
    MidiResult ShortMessageAt(MidiOutHandle handle, uint32_t message, int32_t dueMs) override;
    // Itself, for a port of its own.
    RenderedOutput* Rendered(MidiOutHandle handle) override;
    std::shared_ptr<const NoteOnsetLog> NoteOnsets(MidiOutHandle handle) override;
    // Each period rendered after this, mixed to mono, with its output frame (the onsets'
    // frames) and its time on the program clock. Costs the audio thread one copy per period.
    bool AttachFarEnd(MidiOutHandle handle, std::shared_ptr<FarEndTap> tap) override;
    // Mixed into both channels from the start of the next period; the tap sees them too.
    bool PlaySamples(MidiOutHandle handle, std::shared_ptr<const std::vector<float>> mono) override;
    int64_t SamplesStartedUs(MidiOutHandle handle) override;
    // Also opens an output closed for idleness (a player sets it as a playing starts).
    MidiResult SetVolume(MidiOutHandle handle, uint32_t volume) override;
    MidiResult UnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) override;
    MidiResult Close(MidiOutHandle handle) override;
    std::string ErrorText(MidiResult code) override;

    std::string DefaultSoundfont() override;
    std::string CheckSoundfont(const std::string& path) override;
    // Loads at the rate the output granted last (the usual rate before the first open);
    // only the last file loaded is kept, until an open of device 0 takes it over.
    std::string LoadSoundfont(const std::string& path) override;
    void UseSoundfont(const std::string& path) override;
    std::string SoundfontInUse() override { return Soundfont(); }

  private:
    struct Port;
    Port* Find(MidiOutHandle handle);

    std::vector<std::string> soundfonts_;  // the default candidates
    SynthSettings settings_;
    mutable std::mutex soundfontMutex_;  // guards chosen_ and ready_
    std::string chosen_;                 // the user's file; empty: the default
    std::unique_ptr<LoadedSynth> ready_;  // loaded ahead by LoadSoundfont
    std::unique_ptr<SdlAudioSession> session_;
    RenderObserver observer_;
    std::mutex mutex_;  // guards ports_ and the reason text
    std::set<Port*> ports_;
    std::string reason_;
    int obtainedFrames_ = 0;
    std::atomic<int> obtainedRate_{0};
};

}  // namespace platform
