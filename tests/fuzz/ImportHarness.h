// SPDX-License-Identifier: GPL-3.0-or-later
// The importer's promise for any bytes: a failure with a reason, or a score text below the
// trainer's limits that its compiler takes without an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "trainer/import/SongImport.h"
#include "trainer/notation/Score.h"

inline void CheckImport(const ImportResult& r) {
    if (!r.ok && !IsFailure(r.failure.kind)) __builtin_trap();
    if (r.text.empty()) return;
    if (r.text.size() >= static_cast<size_t>(TransferTextCapacity)) __builtin_trap();
    static Score* score = [] {
        SetTraceFolder(std::nullopt);
        return new Score;
    }();
    try {
        CompileScore(static_cast<int>(r.text.size()), *score, r.text.c_str());
    } catch (const ScoreError&) {
        __builtin_trap();
    }
    if (score->phraseCount == 0 || score->phraseCount > MaxPhrases) __builtin_trap();
}
