// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the journal on a thread of its own, so that the trainer's window never waits for the
// disk. What cannot be written now (a locked file, a full disk, a folder that cannot be
// written) is kept and tried again; a damaged file is moved aside and a new one started. Each
// problem is told once, when it begins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "trainer/journal/JournalDatabase.h"

struct JournalWriterOptions {
    std::string path;
    int busyTimeoutMs = 5000;  // how long a write waits for another trainer's
    std::chrono::milliseconds retryAfter{5000};
    size_t keepAtMost = 100000;  // playings kept while nothing can be written (oldest go first)
};

struct JournalProblem {
    JournalFault fault = JournalFault::Other;
    std::string path;
    std::string reason;
    std::string movedTo;  // a damaged or newer file: where it was moved
};

class JournalWriter final {
  public:
    explicit JournalWriter(JournalWriterOptions options);
    // Stores what is still waiting (one more try), then ends the thread.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    const std::string& Path() const { return options_.path; }
    // Never waits for the disk.
    void Add(JournalEntry entry);
    void AddRange(JournalRange range);
    // Empties the journal; what is waiting goes too.
    void Clear();
    // Waits until everything added so far is stored or `timeout` has passed; true when stored.
    bool Flush(std::chrono::milliseconds timeout);
    std::optional<JournalProblem> TakeProblem();
    size_t Waiting() const;
    int64_t Stored() const;

  private:
    void Run();
    // Stores `batch` and `ranges` (and clears first when asked); throws JournalError.
    void Write(std::vector<JournalEntry>& batch, std::vector<JournalRange>& ranges, bool clear);
    void Tell(JournalProblem problem);

    JournalWriterOptions options_;
    std::unique_ptr<JournalDatabase> db_;  // the thread's connection
    bool checked_ = false;                 // the file was read whole once
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<JournalEntry> queue_;
    std::deque<JournalRange> ranges_;
    bool clear_ = false;
    bool writing_ = false;
    size_t inFlight_ = 0;  // taken from the queues, being written
    bool stop_ = false;
    int64_t stored_ = 0;
    std::optional<JournalFault> failing_;  // the problem under way
    std::deque<JournalProblem> problems_;
    std::chrono::steady_clock::time_point retryAt_{};
    std::thread thread_;
};
