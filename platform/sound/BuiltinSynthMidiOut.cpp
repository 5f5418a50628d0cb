// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/BuiltinSynthMidiOut.h"

#include <SDL.h>
#include <fluidsynth.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/sound/BuiltinSynthPort.h"
#include "platform/sound/SdlAudioSession.h"
#include "platform/sound/ShortMessage.h"
#include "platform/sound/SoundIdentity.h"
#include "platform/sound/Soundfonts.h"
#include "platform/sound/SynthLoading.h"

namespace platform {

// Plays MIDI messages through FluidSynth into an SDL output stream, one Port for each open handle.
// Open gets the output first, then a synthesizer that fits the granted rate, and starts the stream
// once both are joined in the port. Later calls look the handle up with Find, change the port
// under its own locks and wake an output that has closed for idleness. Soundfonts are chosen and
// loaded apart from this, under soundfontMutex_, and take effect at the next Open. Close takes the
// port out of the shared set before deleting it.
BuiltinSynthMidiOut::BuiltinSynthMidiOut(std::vector<std::string> soundfonts,
                                         SynthSettings settings)
    : soundfonts_{soundfonts.empty() ? DefaultSoundfontCandidates() : std::move(soundfonts)},
      settings_{settings} {}

BuiltinSynthMidiOut::~BuiltinSynthMidiOut() {
    // Ports still open go before the members are destroyed, so session_ outlives them. Unlike
    // Close, this sends no close notice.
    for (Port* p : ports_) delete p;
}

std::string BuiltinSynthMidiOut::Soundfont() const {
    std::string chosen;
    {
        // Only the copy is made under the lock; the file checks below run without it.
        std::lock_guard<std::mutex> lock(soundfontMutex_);
        chosen = chosen_;
    }
    // The chosen file is checked again on each call, so one that has since been removed gives way
    // to the default candidates.
    if (!chosen.empty() && SoundfontFileProblem(chosen).empty()) return chosen;
    return FindSoundfont(soundfonts_);
}

std::string BuiltinSynthMidiOut::DefaultSoundfont() { return FindSoundfont(soundfonts_); }

std::string BuiltinSynthMidiOut::CheckSoundfont(const std::string& path) {
    return SoundfontFileProblem(path);
}

std::string BuiltinSynthMidiOut::LoadSoundfont(const std::string& path) {
    if (std::string problem = SoundfontFileProblem(path); !problem.empty()) return problem;
    // After an open that was granted 48000 Hz the file is loaded for 48000; before the first open,
    // for the rate in the settings.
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
    // The slow loading is done by now, so the lock covers just the exchange. A synthesizer loaded
    // earlier and not yet taken is dropped.
    std::lock_guard<std::mutex> lock(soundfontMutex_);
    ready_ = std::move(loaded);
    return {};
}

void BuiltinSynthMidiOut::UseSoundfont(const std::string& path) {
    std::lock_guard<std::mutex> lock(soundfontMutex_);
    // The path is not checked here but in Soundfont(). Ports already open keep the synthesizer
    // they have; an empty path goes back to the default candidates.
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
    return {p->callbacks.load(), p->renderNs.load(), p->realTime.load()};
}

BuiltinSynthMidiOut::Port* BuiltinSynthMidiOut::Find(MidiOutHandle handle) {
    // The handle is compared with the known ports before anything is read through it, so a stale
    // or foreign one gives null. The lock ends with the look-up: a caller must not close a handle
    // while another call is still using it.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ports_.find(reinterpret_cast<Port*>(handle));
    return it == ports_.end() ? nullptr : *it;
}

// The device exists only while a playable soundfont does.
uint32_t BuiltinSynthMidiOut::DeviceCount() { return Soundfont().empty() ? 0 : 1; }

std::string BuiltinSynthMidiOut::DeviceName(uint32_t device) {
    if (device != 0 || DeviceCount() == 0) return {};
    return "内置软件合成器";
}

MidiResult BuiltinSynthMidiOut::Open(MidiOutHandle* handle, uint32_t device,
                                     MidiOutCallback callback, uintptr_t instance) {
    // Each failure replaces the reason kept for ErrorText, an empty one included, so no older
    // reason lingers.
    auto fail = [&](MidiResult code, std::string reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        reason_ = std::move(reason);
        return code;
    };
    if (handle) *handle = nullptr;
    if (!handle || device != 0) return fail(kMidiErrBadDevice, {});
    const std::string soundfont = Soundfont();
    if (soundfont.empty()) return fail(kMidiErrNoSoundfont, {});
    // SDL's audio comes up at the first open, not when the device is made at the start.
    if (!session_ || !session_->Ok()) {
        // A session that failed before is replaced, so a later Open tries the audio system again.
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
    // SDL holds the period in 16 bits, so periodFrames must not exceed 65535.
    want.samples = static_cast<Uint16>(settings_.periodFrames);
    want.callback = &Port::Render;
    want.userdata = port.get();
    // Only the rate and the period may differ from the request; the format stays stereo float.
    // From here on, got counts and not want.
    const SDL_AudioDeviceID id = OpenNamedOutput(
        SynthStreamName().c_str(), want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id == 0) return fail(kMidiErrNoAudio, SDL_GetError());
    port->device.store(id);
    port->spec = got;
    port->WantRealTime();

    // Loaded ahead at the usual rate when the program started; an output that
    // granted another rate gets a synthesizer loaded afresh at its rate.
    std::unique_ptr<LoadedSynth> loaded;
    {
        std::lock_guard<std::mutex> lock(soundfontMutex_);
        if (ready_ && ready_->Fits(soundfont, settings_, got.freq)) loaded = std::move(ready_);
        ready_.reset();  // loaded for a file or rate no longer wanted
    }
    // Three sources in order: the file LoadSoundfont prepared, the one preloaded at the program's
    // start, and a fresh load, which makes Open take longer.
    if (!loaded) loaded = TakePreloaded(soundfont, settings_, got.freq);
    if (!loaded) loaded = LoadSynth(soundfont, settings_, got.freq);
    if (loaded->error != kMidiOk) {
        return fail(loaded->error, loaded->error == kMidiErrNoSoundfont ? soundfont : std::string{});
    }
    // The pointers are nulled in loaded as they are taken, so that the port alone holds them when
    // loaded is destroyed.
    port->settings = std::exchange(loaded->settings, nullptr);
    port->synth = std::exchange(loaded->synth, nullptr);
    port->baseGain = loaded->baseGain;

    port->renderer = std::make_unique<TimedSynthRenderer>(port->synth, got.freq,
                                                          settings_.timedDelayMs);

    port->renderer->StreamOpened();
    obtainedFrames_ = got.samples;
    obtainedRate_ = got.freq;
    // 3000 ms at 44100 Hz gives 132300 frames. The cast comes first so that the product is formed
    // in 64 bits.
    port->idleFrames = static_cast<int64_t>(settings_.idleCloseMs) * got.freq / 1000;
    // Rendering may begin from here, so the synthesizer, the renderer and the idle limit must be
    // set before this line.
    SDL_PauseAudioDevice(id, 0);
    port->StartKeeper();
    // The set takes over ownership; Close or the destructor deletes the port.
    Port* p = port.release();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ports_.insert(p);
    }
    *handle = p->Handle();
    // Called after mutex_ is released and the port is in the set, so the callback can already use
    // the handle.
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
        // One lock spans the count, the synthesizer and the onset record, so messages sent from
        // several threads stay in the same order in all three.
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
        // Only a queued message is counted here; one that finds the queue full is counted by
        // ShortMessage.
        if (queued == TimedSynthRenderer::Queued::Yes) p->messages.fetch_add(1);
    }
    // The block above has to end first: ShortMessage locks the same mutex, which a thread cannot
    // lock twice.
    if (queued == TimedSynthRenderer::Queued::Full) return ShortMessage(handle, message);
    p->WakeIfSuspended();
    return kMidiOk;
}

RenderedOutput* BuiltinSynthMidiOut::Rendered(MidiOutHandle handle) {
    return Find(handle) ? this : nullptr;
}

std::shared_ptr<const NoteOnsetLog> BuiltinSynthMidiOut::NoteOnsets(MidiOutHandle handle) {
    Port* p = Find(handle);
    return p ? p->renderer->Onsets() : nullptr;
}

bool BuiltinSynthMidiOut::AttachFarEnd(MidiOutHandle handle, std::shared_ptr<FarEndTap> tap) {
    Port* p = Find(handle);
    if (!p) return false;
    std::lock_guard<std::mutex> lock(p->tapMutex);
    // The rate is set before the pointer is published below, so a reader that acquires the pointer
    // sees it.
    if (tap) tap->SetSampleRate(p->spec.freq);
    if (tap && std::find(p->taps.begin(), p->taps.end(), tap) == p->taps.end()) {
        // Earlier taps stay in the list until the port goes, so a pointer the audio thread may
        // still hold remains valid. A null tap adds nothing and just ends the feeding.
        p->taps.push_back(tap);
    }
    p->tap.store(tap.get(), std::memory_order_release);
    return true;
}

bool BuiltinSynthMidiOut::PlaySamples(MidiOutHandle handle,
                                      std::shared_ptr<const std::vector<float>> mono) {
    Port* p = Find(handle);
    // The samples are not resampled here, so an output granted any rate but 44100 refuses them.
    if (!p || !mono || p->spec.freq != 44100 || p->Gone()) return false;
    {
        std::lock_guard<std::mutex> messages(p->messageMutex);
        // Taken after messageMutex; code that needs both must keep this order or risk a deadlock.
        std::lock_guard<std::mutex> lock(p->pcmMutex);
        p->pcmNext = std::move(mono);
        p->pcmPending = true;
        // -1 stands for not started, and SamplesStartedUs answers 0 while it lasts.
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
    {
        std::lock_guard<std::mutex> lock(p->messageMutex);
        fluid_synth_set_gain(p->synth, static_cast<float>(p->baseGain * level));
        p->messages.fetch_add(1);  // not idle
    }
    // A player sets the volume as it starts a playing: an output closed for idleness opens
    // now, a tick before the first note, so that its stream is paced by the time the note
    // is to start and the note keeps the delay the others keep.
    p->WakeIfSuspended();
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
        // Out of the set under the lock, the port can no longer be found, and a second Close gets
        // kMidiErrInvalidHandle.
        p = *it;
        ports_.erase(it);
    }
    // Copied out because the port is gone when the notice is sent. The handle then serves only as
    // a value to recognise.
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
        // Each of the two brackets takes three bytes in UTF-8.
        constexpr size_t kBrackets = 6;  // "（" and "）"
        if (reason.empty() || text.size() + kBrackets + 1 > 127) return text;
        // The sound output text is 45 bytes long, which leaves 127 - 45 - 6 = 76 bytes for the
        // reason. The check above makes sure that at least one byte is left, so the subtraction
        // cannot wrap.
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
