// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary text typed into the tone lab: read the table and build all four
// sounds. Bytes above 0x7F stand for wide characters, so full-width and other
// non-ASCII separators are exercised too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tonelab/Synthesis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::wstring text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i)
        text.push_back(data[i] < 0x80 ? static_cast<wchar_t>(data[i]) : 0xFF00 + (data[i] & 0x7F));
    tonelab::WaveTable table;
    int count = tonelab::ParseWaveTable(text, table);
    if (count < 1 || count > tonelab::kMaxWaveValues + 1 || count != table.count) __builtin_trap();
    for (int i = 0; i < count; ++i)
        if (!(table.values[i] >= 0.0f && table.values[i] <= 1.0f)) __builtin_trap();
    // The long builders only for short inputs, to keep the fuzzer fast.
    auto single = tonelab::MakeSingleWave(table);
    if (single.size() != static_cast<size_t>(tonelab::kSingleWaveLength)) __builtin_trap();
    if (size % 32 == 7) {  // now and then: they take far longer than the rest
        tonelab::MakePeriodicSound(table);
        tonelab::MakeDecayingSound(table);
        tonelab::MakeEightTones(table);
    }
    return 0;
}
