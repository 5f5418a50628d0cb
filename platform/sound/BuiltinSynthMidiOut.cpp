// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/BuiltinSynthMidiOut.h"

#include <SDL.h>
#include <fluidsynth.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "platform/Clock.h"
#include "platform/sound/SdlAudioSession.h"
#include "platform/sound/ShortMessage.h"
#include "platform/sound/Soundfonts.h"
#include "platform/sound/TimedSynthRenderer.h"

namespace platform {

struct BuiltinSynthMidiOut::Port {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    SDL_AudioDeviceID device = 0;
    double baseGain = 0.8;
    MidiOutCallback callback = nullptr;
    uintptr_t instance = 0;
    RenderObserver observer;
    std::unique_ptr<TimedSynthRenderer> renderer;
    std::atomic<int64_t> callbacks{0};
    std::atomic<int64_t> renderNs{0};

    MidiOutHandle Handle() { return reinterpret_cast<MidiOutHandle>(this); }

    static void SDLCALL Render(void* self, Uint8* stream, int length) {
        const auto began = std::chrono::steady_clock::now();
        auto* port = static_cast<Port*>(self);
        auto* out = reinterpret_cast<float*>(stream);
        const int frames = length / static_cast<int>(2 * sizeof(float));
        // FluidSynth locks its own state, so messages may arrive from the owner meanwhile.
        // The clock is read here, once per period: it ties this period's frames to it.
        port->renderer->Render(out, frames, ClockUs());
        if (port->observer) port->observer(out, frames);
        port->renderNs.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - began)
                                     .count(),
                                 std::memory_order_relaxed);
        port->callbacks.fetch_add(1, std::memory_order_relaxed);
    }

    ~Port() {
        if (device) SDL_CloseAudioDevice(device);  // joins the audio thread first
        renderer.reset();
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

namespace {

// FluidSynth prints its messages to the terminal; the service reports through codes.
void QuietFluidLog() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
}

}  // namespace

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

std::string BuiltinSynthMidiOut::Soundfont() const { return FindSoundfont(soundfonts_); }

int BuiltinSynthMidiOut::ObtainedPeriodFrames() const { return obtainedFrames_; }
int BuiltinSynthMidiOut::ObtainedSampleRate() const { return obtainedRate_; }

void BuiltinSynthMidiOut::SetRenderObserver(RenderObserver observer) {
    observer_ = std::move(observer);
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
    SDL_AudioSpec want{};
    SDL_AudioSpec got{};
    want.freq = settings_.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(settings_.periodFrames);
    want.callback = &Port::Render;
    want.userdata = port.get();
    port->device = SDL_OpenAudioDevice(
        nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (port->device == 0) return fail(kMidiErrNoAudio, SDL_GetError());

    port->settings = new_fluid_settings();
    if (!port->settings) return fail(kMidiErrSynth, {});
    fluid_settings_setnum(port->settings, "synth.sample-rate", got.freq);
    fluid_settings_setint(port->settings, "synth.polyphony", settings_.polyphony);
    // Loads only the samples of the instruments in use: FluidR3_GM's piano
    // without the cost of reading the whole 148 MB file.
    fluid_settings_setint(port->settings, "synth.dynamic-sample-loading",
                          settings_.dynamicSampleLoading ? 1 : 0);
    fluid_settings_setint(port->settings, "synth.cpu-cores", 1);
    port->baseGain = GainForSoundfont(soundfont);
    fluid_settings_setnum(port->settings, "synth.gain", port->baseGain);
    port->synth = new_fluid_synth(port->settings);
    if (!port->synth) return fail(kMidiErrSynth, {});
    if (fluid_synth_sfload(port->synth, soundfont.c_str(), 1) == FLUID_FAILED) {
        return fail(kMidiErrNoSoundfont, soundfont);
    }

    port->renderer = std::make_unique<TimedSynthRenderer>(port->synth, got.freq,
                                                          settings_.timedDelayMs);

    obtainedFrames_ = got.samples;
    obtainedRate_ = got.freq;
    SDL_PauseAudioDevice(port->device, 0);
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
    if (SDL_GetAudioDeviceStatus(p->device) == SDL_AUDIO_STOPPED) return kMidiErrPortGone;
    // Not a valid message (a data byte above 127, say): ignored, as a port would.
    std::optional<ChannelMessage> m = DecodeShortMessage(message);
    if (!m) return kMidiOk;
    ApplyChannelMessage(p->synth, *m);
    p->renderer->NotePlayedAtOnce(*m, ClockUs());
    return kMidiOk;
}

MidiResult BuiltinSynthMidiOut::ShortMessageAt(MidiOutHandle handle, uint32_t message,
                                               int32_t dueMs) {
    Port* p = Find(handle);
    if (!p) return kMidiErrInvalidHandle;
    if (SDL_GetAudioDeviceStatus(p->device) == SDL_AUDIO_STOPPED) return kMidiErrPortGone;
    // An invalid message is ignored, as ShortMessage does; with the queue full the
    // message goes at once rather than not at all.
    if (p->renderer->Queue(message, dueMs) == TimedSynthRenderer::Queued::Full) {
        return ShortMessage(handle, message);
    }
    return kMidiOk;
}

std::shared_ptr<const NoteOnsetLog> BuiltinSynthMidiOut::NoteOnsets(MidiOutHandle handle) {
    Port* p = Find(handle);
    return p ? p->renderer->Onsets() : nullptr;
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
