// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/tonvale-render/WavFiles.h"

#include <fcntl.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tonvale_render {
namespace {

std::string SystemReason(int error) { return std::strerror(error); }

// Writes samples into a new temporary file next to target; returns its path, or
// sets error.
std::string WriteTemporary(const std::string& target, const std::vector<int16_t>& samples,
                           std::string& error) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file in '" + (dir.empty() ? std::string(".") : dir) +
                "': " + SystemReason(errno);
        return {};
    }
    // mkstemp makes the file private; a written sound file is as readable as any other.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // The descriptor stays ours, so that it is closed exactly once whatever fails.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        error = "cannot write '" + target + "': " + sf_strerror(nullptr);
    } else {
        const auto count = static_cast<sf_count_t>(samples.size());
        if (sf_write_short(file, samples.data(), count) != count) {
            error = "cannot write '" + target + "': " + sf_strerror(file);
        }
        if (sf_close(file) != 0 && error.empty()) {
            error = "cannot write '" + target + "': " + sf_strerror(nullptr);
        }
    }
    if (error.empty() && fsync(fd) != 0) {
        error = "cannot write '" + target + "': " + SystemReason(errno);
    }
    if (close(fd) != 0 && error.empty()) {
        error = "cannot write '" + target + "': " + SystemReason(errno);
    }
    if (!error.empty()) {
        unlink(temp.c_str());
        return {};
    }
    return temp;
}

}  // namespace

std::string WriteWavFiles(const std::string& folder, const std::vector<WavFile>& files) {
    std::vector<std::string> temps;
    std::string error;
    // A rename replaces a read-only file as readily as any other, and one refused after others
    // went through would leave a mixed set: every target that exists must be writable first.
    for (const WavFile& file : files) {
        const std::string target = folder + "/" + file.name;
        if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
            return "cannot write '" + target + "': " + SystemReason(errno);
        }
    }
    for (const WavFile& file : files) {
        std::string temp = WriteTemporary(folder + "/" + file.name, *file.samples, error);
        if (!error.empty()) break;
        temps.push_back(std::move(temp));
    }
    for (size_t k = 0; error.empty() && k < temps.size(); ++k) {
        const std::string target = folder + "/" + files[k].name;
        if (std::rename(temps[k].c_str(), target.c_str()) != 0) {
            error = "cannot write '" + target + "': " + SystemReason(errno);
        } else {
            temps[k].clear();
        }
    }
    for (const std::string& temp : temps) {
        if (!temp.empty()) unlink(temp.c_str());
    }
    return error;
}

}  // namespace tonvale_render
