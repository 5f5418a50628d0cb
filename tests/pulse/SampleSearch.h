// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding a known sound in a recording made through a sound server, which mixes
// in floating point: every sample may be off by one.
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace pulse_test {

// Where all of needle occurs in haystack from `from` on, each sample within
// `tolerance`, or -1.
inline long FindWithin(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle,
                       int tolerance, size_t from = 0) {
    if (needle.empty() || haystack.size() < needle.size()) return -1;
    // Anchor on the loudest sample, so the search does not stop at every quiet spot.
    size_t anchor = 0;
    for (size_t i = 1; i < needle.size(); ++i) {
        if (std::abs(needle[i]) > std::abs(needle[anchor])) anchor = i;
    }
    for (size_t start = from; start + needle.size() <= haystack.size(); ++start) {
        if (std::abs(haystack[start + anchor] - needle[anchor]) > tolerance) continue;
        size_t i = 0;
        while (i < needle.size() && std::abs(haystack[start + i] - needle[i]) <= tolerance) ++i;
        if (i == needle.size()) return static_cast<long>(start);
    }
    return -1;
}

// What a sound that is not found whole left in the recording: whether its
// first and its last tenth were heard (for the failure message).
inline const char* WhichPartsHeard(const std::vector<int16_t>& haystack,
                                   const std::vector<int16_t>& needle, int tolerance) {
    const size_t tenth = needle.size() / 10;
    const std::vector<int16_t> head(needle.begin(), needle.begin() + tenth);
    const std::vector<int16_t> tail(needle.end() - tenth, needle.end());
    const bool start = FindWithin(haystack, head, tolerance) >= 0;
    const bool end = FindWithin(haystack, tail, tolerance) >= 0;
    if (start && end) return "its start and its end were heard, not all in order";
    if (start) return "its start was heard, its end was not";
    if (end) return "its end was heard, its start was not";
    return "neither its start nor its end was heard";
}

}  // namespace pulse_test
