// SPDX-License-Identifier: GPL-3.0-or-later
// Writes playings into the journal at argv[1] one after another and prints each one's number
// once it is stored, until it is killed.
#include <cstdio>

#include "JournalTestSupport.h"
#include "trainer/journal/JournalWriter.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    JournalWriter writer{JournalWriterOptions{.path = argv[1]}};
    for (int n = 0;; ++n) {
        JournalEntry e = MadeUpEntry(n);
        e.playing.delayMs = n;  // its number, to find it again
        writer.Add(std::move(e));
        if (!writer.Flush(std::chrono::seconds(30))) return 1;
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}
