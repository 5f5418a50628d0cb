// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/SoundfontReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Big enough that the preset data (200 KB in FluidR3_GM) takes a few reads; the sample data
// of an instrument, read in one request, goes past the buffer straight into its place.
constexpr size_t kBufferBytes = 64 << 10;

// The state behind one FluidSynth file handle. The buffer holds the file's bytes from bufferStart
// up to bufferStart + bufferBytes; position moves independently of it and may lie outside that
// range.
struct SoundfontFile {
    int fd = -1;
    int64_t size = 0;
    int64_t position = 0;  // where the next read starts
    int64_t bufferStart = 0;
    size_t bufferBytes = 0;  // valid bytes at bufferStart
    std::vector<char> buffer;
};

// Reads count bytes at offset into out; false at the end of the file or on an error.
bool ReadAt(int fd, char* out, size_t count, int64_t offset) {
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped. A result
    // of 0 is the end of the file and counts as failure, since callers need the full count.
    while (count > 0) {
        const ssize_t got = pread(fd, out, count, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        count -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

}  // namespace

void* SoundfontOpen(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Only regular files pass: a directory can also be opened read-only, and the reads and seeks
    // below rely on a fixed size.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    // Owned by FluidSynth's handle from here on, and freed in SoundfontClose.
    auto* file = new SoundfontFile;
    file->fd = fd;
    file->size = st.st_size;
    file->buffer.resize(kBufferBytes);
    return file;
}

// Serves a request from the buffer, refilling it as needed. With bytes 0 to 65535 buffered and
// position 65534, a read of 4 copies 2 bytes, refills from 65536 and copies 2 more. If a later
// step fails, position stays after the bytes already copied.
int SoundfontRead(void* buffer, fluid_long_long_t count, void* handle) {
    auto* file = static_cast<SoundfontFile*>(handle);
    if (count < 0) return FLUID_FAILED;
    char* out = static_cast<char*>(buffer);
    size_t left = static_cast<size_t>(count);
    while (left > 0) {
        const int64_t inBuffer = file->position - file->bufferStart;
        if (inBuffer >= 0 && inBuffer < static_cast<int64_t>(file->bufferBytes)) {
            const size_t n = std::min(left, file->bufferBytes - static_cast<size_t>(inBuffer));
            std::memcpy(out, file->buffer.data() + inBuffer, n);
            out += n;
            left -= n;
            file->position += static_cast<int64_t>(n);
            continue;
        }
        if (file->position >= file->size) return FLUID_FAILED;
        // Reads straight into the caller's memory and leaves the buffer as it is, still valid for
        // its own range.
        if (left >= kBufferBytes) {
            if (!ReadAt(file->fd, out, left, file->position)) return FLUID_FAILED;
            file->position += static_cast<int64_t>(left);
            return FLUID_OK;
        }
        // Limited to what the file still has, because ReadAt fails on a short read: at 65536 in a
        // file of 70000 bytes, fill is 4464.
        const size_t fill = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(kBufferBytes), file->size - file->position));
        // Emptied first, since a failed read may have overwritten part of the old contents.
        file->bufferBytes = 0;
        if (!ReadAt(file->fd, file->buffer.data(), fill, file->position)) return FLUID_FAILED;
        file->bufferStart = file->position;
        file->bufferBytes = fill;
    }
    return FLUID_OK;
}

// Moves only position, so seeking back into the buffered range costs no new read. A target before
// the start fails and leaves position unchanged.
int SoundfontSeek(void* handle, fluid_long_long_t offset, int origin) {
    auto* file = static_cast<SoundfontFile*>(handle);
    int64_t base = 0;
    switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = file->position; break;
        case SEEK_END: base = file->size; break;
        default: return FLUID_FAILED;
    }
    const int64_t target = base + offset;
    if (target < 0) return FLUID_FAILED;
    file->position = target;
    return FLUID_OK;
}

fluid_long_long_t SoundfontTell(void* handle) {
    return static_cast<SoundfontFile*>(handle)->position;
}

// The handle is gone even when close reports an error, so it must not be used or closed again.
int SoundfontClose(void* handle) {
    auto* file = static_cast<SoundfontFile*>(handle);
    const int status = close(file->fd);
    delete file;
    return status == 0 ? FLUID_OK : FLUID_FAILED;
}

void AddBufferedSoundfontLoader(fluid_synth_t* synth, fluid_settings_t* settings) {
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (!loader) return;  // the synthesizer's own loader reads the file then
    fluid_sfloader_set_callbacks(loader, &SoundfontOpen, &SoundfontRead, &SoundfontSeek,
                                 &SoundfontTell, &SoundfontClose);
    // The synthesizer owns the loader from here and frees it with itself.
    fluid_synth_add_sfloader(synth, loader);
}

}  // namespace platform
