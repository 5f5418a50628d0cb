// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/SynthLoading.h"
#include "platform/sound/ShortMessage.h"

#include <malloc.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sound/SoundfontReader.h"
#include "platform/sound/Soundfonts.h"

namespace platform {
namespace {

// FluidSynth's first error on this thread since it was cleared: why a soundfont did not
// load (the errors after it only say that the load failed).
thread_local std::string t_lastFluidError;

void KeepFluidError(int, const char* message, void*) {
    if (t_lastFluidError.empty() && message) t_lastFluidError = message;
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

// The heap of a thread is made at the thread's first allocation, with room for M_TOP_PAD
// bytes beyond it; past that it grows a page at a time, each step a system call that takes
// the process's address-space lock and flushes the other processors' address caches. A
// soundfont's presets are thousands of small blocks (some 13 MB for FluidR3_GM), and those
// steps slowed the main thread's start while the preload ran. Made large at once, the
// preload's heap grows without system calls; untouched, the room costs no memory. The pad is
// glibc's default again as soon as the heap is made.
void MakeThreadHeapLarge() {
    constexpr int kPreloadHeapRoom = 32 << 20;
    constexpr int kDefaultTopPad = 128 << 10;
    mallopt(M_TOP_PAD, kPreloadHeapRoom);
    void* volatile first = std::malloc(1);  // volatile: the allocation must happen here
    std::free(first);
    mallopt(M_TOP_PAD, kDefaultTopPad);
}

}  // namespace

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
        AddBufferedSoundfontLoader(loaded->synth, s);
        t_lastFluidError.clear();
        // No program reset on load: it would give the drum channel its kit, and reading
        // the kit's samples was nearly half of the start-up load. Every melodic channel
        // gets the piano (one set of samples); the drum channel gets its kit when it is
        // first played (ApplyChannelMessage).
        const int id = fluid_synth_sfload(loaded->synth, soundfont.c_str(), 0);
        if (id == FLUID_FAILED) {
            loaded->error = kMidiErrNoSoundfont;
            loaded->reason = t_lastFluidError;
        } else {
            const int channels = fluid_synth_count_midi_channels(loaded->synth);
            for (int channel = 0; channel < channels; ++channel) {
                if (channel != kDrumChannel) fluid_synth_program_select(loaded->synth, channel, id, 0, 0);
            }
        }
    }
    return loaded;
}

std::unique_ptr<LoadedSynth> TakePreloaded(const std::string& soundfont,
                                           const SynthSettings& config, int rate) {
    Preload& slot = PreloadSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.worker.joinable()) slot.worker.join();
    std::unique_ptr<LoadedSynth> loaded = std::move(slot.loaded);
    if (loaded && loaded->error == kMidiOk && loaded->Fits(soundfont, config, rate)) return loaded;
    return nullptr;
}

void PreloadBuiltinSynth(std::vector<std::string> soundfonts, SynthSettings settings) {
    if (soundfonts.empty()) soundfonts = DefaultSoundfontCandidates();
    Preload& slot = PreloadSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.worker.joinable()) return;  // loading already
    slot.loaded.reset();
    slot.worker = std::thread([soundfonts = std::move(soundfonts), settings, &slot] {
        MakeThreadHeapLarge();
        const std::string soundfont = FindSoundfont(soundfonts);
        if (soundfont.empty()) return;  // Open says what is missing
        std::unique_ptr<LoadedSynth> loaded = LoadSynth(soundfont, settings, settings.sampleRate);
        slot.loaded = std::move(loaded);  // the joiner reads it after the join
    });
}

std::string SoundfontFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (path.empty() || !fs::exists(status)) return "文件不存在";
    if (!fs::is_regular_file(status)) return "不是一个文件";
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::string("无法读取文件：") + std::strerror(errno);
    if (!LooksLikeSoundfont(path)) return "不是SoundFont音色库（.sf2或.sf3文件）";
    return {};
}

}  // namespace platform
