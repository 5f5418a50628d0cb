// SPDX-License-Identifier: GPL-3.0-or-later
// The importer's promise for any bytes: a failure with a reason, or a score text below the
// trainer's limits that its compiler takes without an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// One input through a reader, then the conversion with default and with unusual options.
inline int FuzzImport(SongReadResult (*read)(std::string_view), const uint8_t* data, size_t size) {
    const SongReadResult result = read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.ok) {
        if (!IsFailure(result.failure.kind)) __builtin_trap();
        return 0;
    }
    CheckImport(ConvertSong(result.song, {}));
    CheckImport(ConvertSong(result.song, {.part = "2", .voice = "2", .phraseBars = 1}));
    return 0;
}
