// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/journal/JournalWriter.h"

#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

// Hands journal entries from the callers to one background thread that owns the database
// connection. Callers only change the queues and flags under the mutex and wake the thread; Run
// takes everything waiting as one batch, writes it with the mutex released, and puts it back if
// that fails. The thread starts in the constructor, so thread_ must remain the last member: the
// others have to exist before Run uses them.
JournalWriter::JournalWriter(JournalWriterOptions options)
    : options_{std::move(options)}, thread_{[this] { Run(); }} {}

JournalWriter::~JournalWriter() {
    {
        std::lock_guard<std::mutex> lock{mutex_};
        // Set under the mutex, so that Run cannot miss it between testing its condition and going
        // to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void JournalWriter::Add(JournalEntry entry) {
    {
        std::lock_guard<std::mutex> lock{mutex_};
        queue_.push_back(std::move(entry));
        while (queue_.size() > options_.keepAtMost) queue_.pop_front();
    }
    wake_.notify_all();
}

void JournalWriter::AddRange(JournalRange range) {
    {
        std::lock_guard<std::mutex> lock{mutex_};
        ranges_.push_back(std::move(range));
        while (ranges_.size() > options_.keepAtMost) ranges_.pop_front();
    }
    wake_.notify_all();
}

void JournalWriter::Clear() {
    {
        std::lock_guard<std::mutex> lock{mutex_};
        queue_.clear();
        ranges_.clear();
        clear_ = true;
        // Drops the pause after a failure, so the clearing is tried at once.
        retryAt_ = {};
    }
    wake_.notify_all();
}

bool JournalWriter::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock{mutex_};
    // A failed batch goes back into the queues, so this stays false until a retry succeeds or the
    // time is up.
    return done_.wait_for(lock, timeout,
                          [this] { return queue_.empty() && ranges_.empty() && !clear_ && !writing_; });
}

std::optional<JournalProblem> JournalWriter::TakeProblem() {
    std::lock_guard<std::mutex> lock{mutex_};
    if (problems_.empty()) return std::nullopt;
    JournalProblem p = std::move(problems_.front());
    problems_.pop_front();
    return p;
}

size_t JournalWriter::Waiting() const {
    std::lock_guard<std::mutex> lock{mutex_};
    // The batch being written has left the queues but is not stored yet, so it still counts.
    return queue_.size() + ranges_.size() + inFlight_;
}

int64_t JournalWriter::Stored() const {
    std::lock_guard<std::mutex> lock{mutex_};
    return stored_;
}

// Locks the mutex itself, so Run calls it only while it has released its own lock.
void JournalWriter::Tell(JournalProblem problem) {
    std::lock_guard<std::mutex> lock{mutex_};
    const bool damaged = problem.fault == JournalFault::Damaged || problem.fault == JournalFault::Newer;
    // A damaged file is told each time it is moved aside; the others once while they last.
    if (!damaged && failing_ == problem.fault) return;
    // Forgetting the fault after a damaged file lets a lasting problem be told anew, even one told
    // before.
    failing_ = damaged ? std::nullopt : std::optional<JournalFault>{problem.fault};
    problems_.push_back(std::move(problem));
}

void JournalWriter::Write(std::vector<JournalEntry>& batch, std::vector<JournalRange>& ranges,
                          bool clear) {
    if (!db_) {
        // With an error code no filesystem exception is thrown, which Run would not catch; if the
        // folder is missing, opening the file is left to report it.
        std::error_code ec;
        const fs::path folder = fs::path{options_.path}.parent_path();
        if (!folder.empty()) fs::create_directories(folder, ec);
        db_ = std::make_unique<JournalDatabase>(options_.path, JournalDatabase::Access::ReadWrite,
                                                options_.busyTimeoutMs);
        // Once per run: a file damaged in the middle is found before rows are added to it.
        if (!checked_) db_->CheckWhole();
        // Reached only when the check did not throw, so a file started in place of a damaged one
        // is checked as well.
        checked_ = true;
    }
    if (clear) db_->Clear();
    db_->Store(batch, ranges);
}

void JournalWriter::Run() {
    std::unique_lock<std::mutex> lock{mutex_};
    for (;;) {
        const auto waiting = [this] { return clear_ || !queue_.empty() || !ranges_.empty(); };
        const auto ready = [this, &waiting] {
            // Stopping ignores the retry time, so the destructor does not sit out the pause after
            // a failure.
            return stop_ || (waiting() && std::chrono::steady_clock::now() >= retryAt_);
        };
        if (!waiting() || retryAt_ <= std::chrono::steady_clock::now()) {
            wake_.wait(lock, ready);
        } else {
            wake_.wait_until(lock, retryAt_, ready);
        }
        if (!ready()) continue;
        // With entries still waiting, a stop first goes through one more write.
        if (stop_ && !waiting()) break;
        std::vector<JournalEntry> batch(std::make_move_iterator(queue_.begin()),
                                        std::make_move_iterator(queue_.end()));
        queue_.clear();
        std::vector<JournalRange> ranges(std::make_move_iterator(ranges_.begin()),
                                         std::make_move_iterator(ranges_.end()));
        ranges_.clear();
        const bool clear = std::exchange(clear_, false);
        writing_ = true;
        inFlight_ = batch.size() + ranges.size();
        // The disk work runs unlocked, so Add and the others never wait for it.
        lock.unlock();

        bool ok = false;
        // A damaged file is moved aside and the batch goes into a new one: at most twice.
        for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
            try {
                // Clearing is asked only of the first attempt; a second one writes to a new file
                // that has nothing to clear.
                Write(batch, ranges, clear && attempt == 0);
                ok = true;
            } catch (const JournalError& e) {
                // Closes the connection before the file is moved; the next Write opens it again.
                db_.reset();
                JournalProblem problem{e.Fault(), options_.path, e.what(), {}};
                if (e.Fault() == JournalFault::Damaged || e.Fault() == JournalFault::Newer) {
                    try {
                        problem.movedTo = MoveJournalAside(options_.path, JournalStamp());
                        Tell(problem);
                        continue;  // a new file, at once
                    } catch (const JournalError& moving) {
                        problem.reason += "; " + std::string{moving.what()};
                    }
                }
                Tell(problem);
                break;
            }
        }

        lock.lock();
        writing_ = false;
        inFlight_ = 0;
        if (ok) {
            // Counts playings only, not ranges.
            stored_ += static_cast<int64_t>(batch.size());
            failing_.reset();
        } else {
            // Kept, before what came meanwhile, for the next try.
            if (clear) clear_ = true;
            // Going backwards with push_front keeps the order: a batch A, B before a queued C
            // gives A, B, C.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) queue_.push_front(std::move(*it));
            while (queue_.size() > options_.keepAtMost) queue_.pop_front();
            for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) ranges_.push_front(std::move(*it));
            while (ranges_.size() > options_.keepAtMost) ranges_.pop_front();
            retryAt_ = std::chrono::steady_clock::now() + options_.retryAfter;
            if (stop_) break;  // the last try has been made
        }
        done_.notify_all();
    }
    writing_ = false;
    // The break after a failed last try skips the notification in the loop, so threads in Flush
    // are woken here.
    done_.notify_all();
}
