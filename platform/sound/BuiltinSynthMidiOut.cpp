// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/BuiltinSynthMidiOut.h"

#include <SDL.h>
#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/sound/SdlAudioSession.h"
#include "platform/sound/ShortMessage.h"
#include "platform/sound/SoundIdentity.h"
#include "platform/sound/Soundfonts.h"
#include "platform/sound/TimedSynthRenderer.h"

namespace platform {

struct BuiltinSynthMidiOut::Port {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    double baseGain = 0.8;
    MidiOutCallback callback = nullptr;
    uintptr_t instance = 0;
    RenderObserver observer;
    std::unique_ptr<TimedSynthRenderer> renderer;
    std::atomic<int64_t> callbacks{0};
    std::atomic<int64_t> renderNs{0};
    // Where the rendered periods go for echo cancellation (null: nowhere). Every tap ever
    // attached stays alive until the port closes, so the audio thread never holds a freed one.
    std::atomic<FarEndTap*> tap{nullptr};
    // Samples to mix in (PlaySamples): handed over under pcmMutex, played by the audio thread.
    std::mutex pcmMutex;
    std::shared_ptr<const std::vector<float>> pcmNext;  // after a swap: the one played before
    bool pcmPending = false;
    std::shared_ptr<const std::vector<float>> pcmPlaying;  // audio thread only
    size_t pcmAt = 0;                                       // audio thread only
    std::atomic<int64_t> pcmStartFrame{-1};  // the output frame they began at (-1: not yet)
    std::mutex tapMutex;
    std::vector<std::shared_ptr<FarEndTap>> taps;

    // The output stream. While the output has been silent for idleFrames it is
    // closed (nothing renders, no stream stays open at the sound server) and the
    // next message opens it again; the synthesizer keeps its state meanwhile.
    SDL_AudioSpec spec{};  // as obtained, for opening again the same way
    std::atomic<SDL_AudioDeviceID> device{0};
    std::atomic<bool> suspended{false};
    std::atomic<bool> lost{false};  // could not be opened again
    std::mutex messageMutex;  // a message and the decision to close never interleave
    std::atomic<uint64_t> messages{0};
    std::atomic<uint64_t> renderedMessages{0};  // the last count a period was rendered after
    std::atomic<int64_t> silentFrames{0};
    int64_t idleFrames = 0;  // 0: never close

    std::thread keeper;
    std::mutex keeperMutex;
    std::condition_variable keeperWake;
    bool keeperStop = false;
    bool wakeRequested = false;

    MidiOutHandle Handle() { return reinterpret_cast<MidiOutHandle>(this); }

    static void SDLCALL Render(void* self, Uint8* stream, int length) {
        const auto began = std::chrono::steady_clock::now();
        auto* port = static_cast<Port*>(self);
        auto* out = reinterpret_cast<float*>(stream);
        const int frames = length / static_cast<int>(2 * sizeof(float));
        // FluidSynth locks its own state, so messages may arrive from the owner meanwhile.
        // The clock is read here, once per period: it ties this period's frames to it.
        const int64_t first = port->renderer->FramesRendered();
        port->renderer->Render(out, frames, ClockUs());
        const FrameClock line = port->renderer->PeriodTimeline();
        port->MixSamples(out, frames, first);
        if (FarEndTap* tap = port->tap.load(std::memory_order_acquire)) {
            tap->Write(first, line.ClockUsAt(first), line.usPerFrame, out, frames, 2);
        }
        if (port->observer) port->observer(out, frames);
        port->renderNs.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - began)
                                     .count(),
                                 std::memory_order_relaxed);
        port->callbacks.fetch_add(1, std::memory_order_relaxed);
        port->CountSilence(out, frames);
    }

    void MixSamples(float* out, int frames, int64_t first) {
        {
            std::lock_guard<std::mutex> lock(pcmMutex);  // never held for longer than a swap
            if (pcmPending) {
                // The one played before goes back to the owner's side, which frees it: the
                // audio thread neither allocates nor frees.
                pcmPlaying.swap(pcmNext);
                pcmPending = false;
                pcmAt = 0;
                pcmStartFrame.store(first);
            }
        }
        if (!pcmPlaying) return;
        const std::vector<float>& s = *pcmPlaying;
        for (int i = 0; i < frames && pcmAt < s.size(); ++i, ++pcmAt) {
            out[2 * i] += s[pcmAt];
            out[2 * i + 1] += s[pcmAt];
        }
    }

    // Silence is what nobody hears: a piano note that is never switched off keeps
    // its voice for many seconds after it has faded below this.
    static constexpr float kSilentLevel = 1e-3f;  // -60 dBFS

    void CountSilence(const float* out, int frames) {
        float peak = 0.0f;
        for (int i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::fabs(out[i]));
        const uint64_t m = messages.load();
        if (m != renderedMessages.load() || peak > kSilentLevel) {
            renderedMessages.store(m);
            silentFrames.store(0);
        } else {
            silentFrames.fetch_add(frames);
        }
    }

    bool OpenOutput(const SDL_AudioSpec& want, SDL_AudioSpec* got, int allowedChanges) {
        SDL_AudioSpec w = want;
        w.callback = &Port::Render;
        w.userdata = this;
        const SDL_AudioDeviceID id = OpenNamedOutput(kSynthStreamName, w, got, allowedChanges);
        if (id == 0) return false;
        silentFrames.store(0);
        device.store(id);
        SDL_PauseAudioDevice(id, 0);
        return true;
    }

    void StartKeeper() {
        if (idleFrames <= 0) return;
        keeper = std::thread([this] { Keep(); });
    }

    void StopKeeper() {
        {
            std::lock_guard<std::mutex> lock(keeperMutex);
            keeperStop = true;
        }
        keeperWake.notify_all();
        if (keeper.joinable()) keeper.join();
    }

    // Called after each message was handed to the synthesizer.
    void WakeIfSuspended() {
        if (!suspended.load()) return;
        {
            std::lock_guard<std::mutex> lock(keeperMutex);
            wakeRequested = true;
        }
        keeperWake.notify_all();
    }

    void Keep() {
        std::unique_lock<std::mutex> lock(keeperMutex);
        for (;;) {
            if (suspended.load()) {
                keeperWake.wait(lock, [this] { return keeperStop || wakeRequested; });
            } else {
                keeperWake.wait_for(lock, std::chrono::milliseconds(100),
                                    [this] { return keeperStop; });
            }
            if (keeperStop) return;
            if (suspended.load()) {
                wakeRequested = false;
                Resume();
            } else if (silentFrames.load() >= idleFrames) {
                Suspend();
            }
        }
    }

    void Suspend() {
        {
            std::lock_guard<std::mutex> lock(messageMutex);
            // A message since the last period, or one timed for later: not idle after all.
            if (messages.load() != renderedMessages.load() || renderer->HasPending()) return;
            // What still sounds has been below hearing for the whole idle time: end it
            // here rather than leave it to resume later.
            fluid_synth_all_sounds_off(synth, -1);
            // From here on every message asks for a wake.
            suspended.store(true);
        }
        const SDL_AudioDeviceID id = device.exchange(0);
        SDL_CloseAudioDevice(id);  // joins the audio thread
        // The synthesizer lets the ended voices go when it next renders: a short
        // block, unless a message has come meanwhile (its note starts on waking).
        std::lock_guard<std::mutex> lock(messageMutex);
        if (messages.load() == renderedMessages.load()) {
            float scratch[2 * 64];
            fluid_synth_write_float(synth, 64, scratch, 0, 2, scratch, 1, 2);
        }
    }

    void Resume() {
        SDL_AudioSpec got{};
        if (!OpenOutput(spec, &got, 0)) {
            lost.store(true);
            return;
        }
        suspended.store(false);
    }

    // True when the output went away while open, or could not be opened again.
    bool Gone() {
        if (lost.load()) return true;
        const SDL_AudioDeviceID id = device.load();
        if (id == 0 || suspended.load()) return false;
        // Closing for idleness also stops the device: only a stop while not suspended counts.
        return SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED && !suspended.load();
    }

    ~Port() {
        StopKeeper();
        if (SDL_AudioDeviceID id = device.exchange(0)) SDL_CloseAudioDevice(id);  // joins the audio thread
        renderer.reset();
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

namespace {

// FluidSynth's first error on this thread since it was cleared: why a soundfont did not
// load (the errors after it only say that the load failed).
thread_local std::string t_lastFluidError;

void KeepFluidError(int, const char* message, void*) {
    if (t_lastFluidError.empty() && message) t_lastFluidError = message;
}

// FluidSynth prints its messages to the terminal; the service reports through codes,
// and keeps an error's text for the reason it gives.
void QuietFluidLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
            fluid_set_log_function(level, nullptr, nullptr);
        }
        for (int level : {FLUID_PANIC, FLUID_ERR}) {
            fluid_set_log_function(level, &KeepFluidError, nullptr);
        }
    });
}

}  // namespace

// A synthesizer with its soundfont loaded, for one sample rate.
struct LoadedSynth {
    std::string soundfont;
    SynthSettings config;
    int rate = 0;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    double baseGain = 0.8;
    MidiResult error = kMidiOk;
    std::string reason;  // FluidSynth's words when the soundfont did not load

    LoadedSynth() = default;
    LoadedSynth(const LoadedSynth&) = delete;
    LoadedSynth& operator=(const LoadedSynth&) = delete;
    ~LoadedSynth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
    bool Fits(const std::string& font, const SynthSettings& c, int r) const {
        return soundfont == font && rate == r && config.polyphony == c.polyphony &&
               config.dynamicSampleLoading == c.dynamicSampleLoading;
    }
};

namespace {

std::unique_ptr<LoadedSynth> LoadSynth(const std::string& soundfont, const SynthSettings& config,
                                       int rate) {
    QuietFluidLog();
    auto loaded = std::make_unique<LoadedSynth>();
    loaded->soundfont = soundfont;
    loaded->config = config;
    loaded->rate = rate;
    loaded->settings = new_fluid_settings();
    if (!loaded->settings) {
        loaded->error = kMidiErrSynth;
        return loaded;
    }
    fluid_settings_t* s = loaded->settings;
    fluid_settings_setnum(s, "synth.sample-rate", rate);
    fluid_settings_setint(s, "synth.polyphony", config.polyphony);
    // Loads only the samples of the instruments in use: FluidR3_GM's piano
    // without the cost of reading the whole 148 MB file.
    fluid_settings_setint(s, "synth.dynamic-sample-loading", config.dynamicSampleLoading ? 1 : 0);
    fluid_settings_setint(s, "synth.cpu-cores", 1);
    loaded->baseGain = GainForSoundfont(soundfont);
    fluid_settings_setnum(s, "synth.gain", loaded->baseGain);
    loaded->synth = new_fluid_synth(s);
    if (!loaded->synth) {
        loaded->error = kMidiErrSynth;
    } else {
        t_lastFluidError.clear();
        if (fluid_synth_sfload(loaded->synth, soundfont.c_str(), 1) == FLUID_FAILED) {
            loaded->error = kMidiErrNoSoundfont;
            loaded->reason = t_lastFluidError;
        }
    }
    return loaded;
}

// The synthesizer loaded ahead by PreloadBuiltinSynth, while it loads and until
// an Open takes it over.
struct Preload {
    std::mutex mutex;
    std::thread worker;
    std::unique_ptr<LoadedSynth> loaded;
    ~Preload() {
        if (worker.joinable()) worker.join();
    }
};

Preload& PreloadSlot() {
    static Preload slot;
    return slot;
}

// The preloaded synthesizer if it fits, waiting for it if it is still loading.
std::unique_ptr<LoadedSynth> TakePreloaded(const std::string& soundfont,
                                           const SynthSettings& config, int rate) {
    Preload& slot = PreloadSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.worker.joinable()) slot.worker.join();
    std::unique_ptr<LoadedSynth> loaded = std::move(slot.loaded);
    if (loaded && loaded->error == kMidiOk && loaded->Fits(soundfont, config, rate)) return loaded;
    return nullptr;
}


}  // namespace

void PreloadBuiltinSynth(std::vector<std::string> soundfonts, SynthSettings settings) {
    if (soundfonts.empty()) soundfonts = DefaultSoundfontCandidates();
    Preload& slot = PreloadSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.worker.joinable()) return;  // loading already
    slot.loaded.reset();
    slot.worker = std::thread([soundfonts = std::move(soundfonts), settings, &slot] {
        const std::string soundfont = FindSoundfont(soundfonts);
        if (soundfont.empty()) return;  // Open says what is missing
        std::unique_ptr<LoadedSynth> loaded = LoadSynth(soundfont, settings, settings.sampleRate);
        slot.loaded = std::move(loaded);  // the joiner reads it after the join
    });
}

BuiltinSynthMidiOut::BuiltinSynthMidiOut(std::vector<std::string> soundfonts,
                                         SynthSettings settings)
    : soundfonts_{soundfonts.empty() ? DefaultSoundfontCandidates() : std::move(soundfonts)},
      settings_{settings},
      session_{std::make_unique<SdlAudioSession>()} {
    QuietFluidLog();
}

BuiltinSynthMidiOut::~BuiltinSynthMidiOut() {
    for (Port* p : ports_) delete p;
}

std::string SoundfontFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (path.empty() || !fs::exists(status)) return "文件不存在";
    if (!fs::is_regular_file(status)) return "不是一个文件";
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::string("无法读取文件：") + std::strerror(errno);
    if (!fluid_is_soundfont(path.c_str())) return "不是SoundFont音色库（.sf2或.sf3文件）";
    return {};
}

std::string BuiltinSynthMidiOut::Soundfont() const {
    std::string chosen;
    {
        std::lock_guard<std::mutex> lock(soundfontMutex_);
        chosen = chosen_;
    }
    if (!chosen.empty() && SoundfontFileProblem(chosen).empty()) return chosen;
    return FindSoundfont(soundfonts_);
}

std::string BuiltinSynthMidiOut::DefaultSoundfont() { return FindSoundfont(soundfonts_); }

std::string BuiltinSynthMidiOut::CheckSoundfont(const std::string& path) {
    return SoundfontFileProblem(path);
}

std::string BuiltinSynthMidiOut::LoadSoundfont(const std::string& path) {
    if (std::string problem = SoundfontFileProblem(path); !problem.empty()) return problem;
    const int rate = obtainedRate_.load() > 0 ? obtainedRate_.load() : settings_.sampleRate;
    std::unique_ptr<LoadedSynth> loaded = LoadSynth(path, settings_, rate);
    switch (loaded->error) {
        case kMidiOk:
            break;
        case kMidiErrNoSoundfont:
            return "音色库无法装入" + (loaded->reason.empty() ? std::string() : "：" + loaded->reason);
        default:
            return "内置合成器无法启动";
    }
    std::lock_guard<std::mutex> lock(soundfontMutex_);
    ready_ = std::move(loaded);
    return {};
}

void BuiltinSynthMidiOut::UseSoundfont(const std::string& path) {
    std::lock_guard<std::mutex> lock(soundfontMutex_);
    chosen_ = path;
}

int BuiltinSynthMidiOut::ObtainedPeriodFrames() const { return obtainedFrames_; }
int BuiltinSynthMidiOut::ObtainedSampleRate() const { return obtainedRate_; }

void BuiltinSynthMidiOut::SetRenderObserver(RenderObserver observer) {
    observer_ = std::move(observer);
}

bool BuiltinSynthMidiOut::OutputOpen(MidiOutHandle handle) {
    Port* p = Find(handle);
    return p && p->device.load() != 0;
}

int BuiltinSynthMidiOut::ActiveVoices(MidiOutHandle handle) {
    Port* p = Find(handle);
    return p ? fluid_synth_get_active_voice_count(p->synth) : -1;
}

RenderCost BuiltinSynthMidiOut::RenderCostOf(MidiOutHandle handle) {
    Port* p = Find(handle);
    if (!p) return {};
    return {p->callbacks.load(), p->renderNs.load()};
}

BuiltinSynthMidiOut::Port* BuiltinSynthMidiOut::Find(MidiOutHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ports_.find(reinterpret_cast<Port*>(handle));
    return it == ports_.end() ? nullptr : *it;
}

uint32_t BuiltinSynthMidiOut::DeviceCount() { return Soundfont().empty() ? 0 : 1; }

std::string BuiltinSynthMidiOut::DeviceName(uint32_t device) {
    if (device != 0 || DeviceCount() == 0) return {};
    return "内置软件合成器";
}

MidiResult BuiltinSynthMidiOut::Open(MidiOutHandle* handle, uint32_t device,
                                     MidiOutCallback callback, uintptr_t instance) {
    auto fail = [&](MidiResult code, std::string reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        reason_ = std::move(reason);
        return code;
    };
    if (handle) *handle = nullptr;
    if (!handle || device != 0) return fail(kMidiErrBadDevice, {});
    const std::string soundfont = Soundfont();
    if (soundfont.empty()) return fail(kMidiErrNoSoundfont, {});
    if (!session_->Ok()) {
        session_ = std::make_unique<SdlAudioSession>();
        if (!session_->Ok()) return fail(kMidiErrNoAudio, session_->Error());
    }
    auto port = std::make_unique<Port>();
    port->callback = callback;
    port->instance = instance;
    port->observer = observer_;

    // The output first: without one there is no point in loading the soundfont.
    // It starts paused, until the synthesizer is there to render.
    SDL_AudioSpec want{};
    SDL_AudioSpec got{};
    want.freq = settings_.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(settings_.periodFrames);
    want.callback = &Port::Render;
    want.userdata = port.get();
    const SDL_AudioDeviceID id = OpenNamedOutput(
        kSynthStreamName, want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id == 0) return fail(kMidiErrNoAudio, SDL_GetError());
    port->device.store(id);
    port->spec = got;

    // Loaded ahead at the usual rate when the program started; an output that
    // granted another rate gets a synthesizer loaded afresh at its rate.
    std::unique_ptr<LoadedSynth> loaded;
    {
        std::lock_guard<std::mutex> lock(soundfontMutex_);
        if (ready_ && ready_->Fits(soundfont, settings_, got.freq)) loaded = std::move(ready_);
        ready_.reset();  // loaded for a file or rate no longer wanted
    }
    if (!loaded) loaded = TakePreloaded(soundfont, settings_, got.freq);
    if (!loaded) loaded = LoadSynth(soundfont, settings_, got.freq);
    if (loaded->error != kMidiOk) {
        return fail(loaded->error, loaded->error == kMidiErrNoSoundfont ? soundfont : std::string{});
    }
    port->settings = std::exchange(loaded->settings, nullptr);
    port->synth = std::exchange(loaded->synth, nullptr);
    port->baseGain = loaded->baseGain;

    port->renderer = std::make_unique<TimedSynthRenderer>(port->synth, got.freq,
                                                          settings_.timedDelayMs);

    obtainedFrames_ = got.samples;
    obtainedRate_ = got.freq;
    port->idleFrames = static_cast<int64_t>(settings_.idleCloseMs) * got.freq / 1000;
    SDL_PauseAudioDevice(id, 0);
    port->StartKeeper();
    Port* p = port.release();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ports_.insert(p);
    }
    *handle = p->Handle();
    if (callback) callback(p->Handle(), kMidiNoticeOpen, instance, 0, 0);
    return kMidiOk;
}

MidiResult BuiltinSynthMidiOut::ShortMessage(MidiOutHandle handle, uint32_t message) {
    Port* p = Find(handle);
    if (!p) return kMidiErrInvalidHandle;
    if (p->Gone()) return kMidiErrPortGone;
    // Not a valid message (a data byte above 127, say): ignored, as a port would.
    std::optional<ChannelMessage> m = DecodeShortMessage(message);
    if (!m) return kMidiOk;
    {
        std::lock_guard<std::mutex> lock(p->messageMutex);
        p->messages.fetch_add(1);
        ApplyChannelMessage(p->synth, *m);
        p->renderer->NotePlayedAtOnce(*m, ClockUs());
    }
    p->WakeIfSuspended();
    return kMidiOk;
}

MidiResult BuiltinSynthMidiOut::ShortMessageAt(MidiOutHandle handle, uint32_t message,
                                               int32_t dueMs) {
    Port* p = Find(handle);
    if (!p) return kMidiErrInvalidHandle;
    if (p->Gone()) return kMidiErrPortGone;
    // An invalid message is ignored, as ShortMessage does; with the queue full the
    // message goes at once rather than not at all.
    TimedSynthRenderer::Queued queued;
    {
        std::lock_guard<std::mutex> lock(p->messageMutex);
        queued = p->renderer->Queue(message, dueMs);
        if (queued == TimedSynthRenderer::Queued::Yes) p->messages.fetch_add(1);
    }
    if (queued == TimedSynthRenderer::Queued::Full) return ShortMessage(handle, message);
    p->WakeIfSuspended();
    return kMidiOk;
}

std::shared_ptr<const NoteOnsetLog> BuiltinSynthMidiOut::NoteOnsets(MidiOutHandle handle) {
    Port* p = Find(handle);
    return p ? p->renderer->Onsets() : nullptr;
}

bool BuiltinSynthMidiOut::AttachFarEnd(MidiOutHandle handle, std::shared_ptr<FarEndTap> tap) {
    Port* p = Find(handle);
    if (!p) return false;
    std::lock_guard<std::mutex> lock(p->tapMutex);
    if (tap) tap->SetSampleRate(p->spec.freq);
    if (tap && std::find(p->taps.begin(), p->taps.end(), tap) == p->taps.end()) {
        p->taps.push_back(tap);
    }
    p->tap.store(tap.get(), std::memory_order_release);
    return true;
}

bool BuiltinSynthMidiOut::PlaySamples(MidiOutHandle handle,
                                      std::shared_ptr<const std::vector<float>> mono) {
    Port* p = Find(handle);
    if (!p || !mono || p->spec.freq != 44100 || p->Gone()) return false;
    {
        std::lock_guard<std::mutex> messages(p->messageMutex);
        std::lock_guard<std::mutex> lock(p->pcmMutex);
        p->pcmNext = std::move(mono);
        p->pcmPending = true;
        p->pcmStartFrame.store(-1);
        p->messages.fetch_add(1);  // not idle: the output stays open for them
    }
    p->WakeIfSuspended();
    return true;
}

int64_t BuiltinSynthMidiOut::SamplesStartedUs(MidiOutHandle handle) {
    Port* p = Find(handle);
    if (!p) return 0;
    const int64_t frame = p->pcmStartFrame.load();
    // Placed by the newest line: it has seen more periods than the one at the start.
    const FrameClock line = p->renderer->Timeline();
    return frame >= 0 && line.Known() ? line.ClockUsAt(frame) : 0;
}

MidiResult BuiltinSynthMidiOut::SetVolume(MidiOutHandle handle, uint32_t volume) {
    Port* p = Find(handle);
    if (!p) return kMidiErrInvalidHandle;
    // One control for both sides: the low word.
    const double level = static_cast<double>(volume & 0xFFFF) / 0xFFFF;
    fluid_synth_set_gain(p->synth, static_cast<float>(p->baseGain * level));
    return kMidiOk;
}

MidiResult BuiltinSynthMidiOut::UnprepareHeader(MidiOutHandle handle, MidiHeader* header,
                                                uint32_t size) {
    if (!Find(handle)) return kMidiErrInvalidHandle;
    if (!header || size != sizeof(MidiHeader)) return kMidiErrInvalidHandle;
    header->flags = 0;
    return kMidiOk;
}

MidiResult BuiltinSynthMidiOut::Close(MidiOutHandle handle) {
    Port* p = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = ports_.find(reinterpret_cast<Port*>(handle));
        if (it == ports_.end()) return kMidiErrInvalidHandle;
        p = *it;
        ports_.erase(it);
    }
    MidiOutCallback callback = p->callback;
    uintptr_t instance = p->instance;
    delete p;
    if (callback) callback(handle, kMidiNoticeClose, instance, 0, 0);
    return kMidiOk;
}

std::string BuiltinSynthMidiOut::ErrorText(MidiResult code) {
    std::string reason;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reason = reason_;
    }
    // Each text stays within 127 bytes (UTF-8) with room for a short reason.
    auto withReason = [&](std::string text) {
        constexpr size_t kBrackets = 6;  // "（" and "）"
        if (reason.empty() || text.size() + kBrackets + 1 > 127) return text;
        size_t room = 127 - text.size() - kBrackets;
        if (reason.size() > room) {
            // Cut at a character boundary, never inside a UTF-8 sequence.
            while (room > 0 && (static_cast<unsigned char>(reason[room]) & 0xC0) == 0x80) --room;
            reason.resize(room);
        }
        return text + "（" + reason + "）";
    };
    switch (code) {
        case kMidiOk:
            return "没有错误。";
        case kMidiErrBadDevice:
            return "没有这个编号的MIDI输出设备。";
        case kMidiErrInvalidHandle:
            return "MIDI输出设备没有打开。";
        case kMidiErrNoSoundfont:
            return "内置合成器缺少音色库：请安装 fluid-soundfont-gm。";
        case kMidiErrNoAudio:
            return withReason("内置合成器打不开声音输出设备。");
        case kMidiErrPortGone:
            return "MIDI输出设备已经断开。";
        case kMidiErrSynth:
            return "内置合成器无法启动。";
        default:
            return {};
    }
}

}  // namespace platform
