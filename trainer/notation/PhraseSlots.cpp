// SPDX-License-Identifier: GPL-3.0-or-later
// Phrase slots constructed on first use inside one zeroed block.
#include <new>

#include "trainer/notation/Score.h"

PhraseSlots::PhraseSlots()
    : slots_{static_cast<Phrase*>(AllocateZeroedBlock(MaxPhrases * sizeof(Phrase))),
             ZeroedBlockDeleter{MaxPhrases * sizeof(Phrase)}} {}

PhraseSlots::~PhraseSlots() {
    for (size_t i = reached_; i > 0; --i) slots_[i - 1].~Phrase();
}

Phrase& PhraseSlots::operator[](size_t i) {
    // Slots come alive in order, so the alive ones are always the first reached_.
    while (reached_ <= i) {
        ::new (static_cast<void*>(&slots_[reached_])) Phrase{};
        ++reached_;
    }
    return slots_[i];
}

const Phrase& PhraseSlots::operator[](size_t i) const {
    static const Phrase unreached{};
    return i < reached_ ? slots_[i] : unreached;
}
