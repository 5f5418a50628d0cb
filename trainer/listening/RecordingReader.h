// SPDX-License-Identifier: GPL-3.0-or-later
// A sound file read block by block as mono samples at the pitch tracker's rate, so that a
// recording of any length takes the same little memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

class RecordingReader final {
  public:
    RecordingReader();
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // Opens any file that libsndfile decodes (WAV of any sample format, FLAC, OGG, ...), any
    // rate and channel count. On failure returns false with the reason in `error`.
    bool Open(const std::string& path, std::string& error);

    // The next samples, channels mixed to mono and resampled to PitchTracker::SampleRate when
    // the file has another rate. Returns false at the end of the file, and also on a failure,
    // which leaves its reason in `error` (empty at a plain end).
    bool Read(std::vector<float>& samples, std::string& error);

    int FileRate() const;
    int FileChannels() const;

    // When the file's header announces more sound than the file holds (a recording cut off
    // while it was copied or written), the seconds the header announces; 0 otherwise.
    // Reading then ends where the file ends.
    double AnnouncedSecondsOfCutFile() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
