// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/lirvane-export/ScoreInput.h"

#include <optional>

#include "tools/lirvane-export/FileAccess.h"
#include "trainer/notation/FullWidth.h"
#include "trainer/scorefile/ScoreTextFile.h"
#include "trainer/notation/Score.h"

ScoreInput ReadScoreInput(const std::string& program, const std::string& path) {
    ScoreInput input;
    std::string error;
    // Each byte of text may come from a CR LF pair: twice the read limit (and one pair more)
    // is all a score can use, also of a file that never ends, such as a device.
    const std::optional<std::string> bytes =
        ReadWholeFile(path, error, 2 * ScoreFileReadLimit + 2);
    if (!bytes) {
        input.status = ScoreInputStatus::Unreadable;
        input.message = program + ": cannot read " + path + ": " + error;
        return input;
    }
    const ScoreFileText file = DecodeScoreFileBytes(*bytes);
    // The trainer hands the text on as a zero-terminated string.
    const std::string text = file.text.substr(0, file.text.find('\0'));
    input.status = ScoreInputStatus::NoMusic;
    if (text.size() >= static_cast<size_t>(TransferTextCapacity)) {
        const bool cut = file.truncated && text.size() == file.text.size();
        input.message = program + ": the score text is too long (" +
                        std::string(cut ? "more than " : "") + std::to_string(text.size()) +
                        " bytes); it must be shorter than " +
                        std::to_string(TransferTextCapacity) + " bytes";
        return input;
    }
    // Full-width digits and marks typed with a Chinese input method are read as ASCII, as the
    // trainer's "装入" reads them.
    FullWidthReading reading = FoldFullWidth(text);
    input.fullWidth = std::move(reading.folded);
    auto score = std::make_unique<Score>();
    try {
        CompileScore(static_cast<int>(reading.text.size()), *score, reading.text.c_str());
    } catch (const ScoreError& e) {
        input.message = e.what();
        return input;
    }
    if (score->phraseCount == 0) {
        input.message = program + ": the score has no phrase with notes";
        return input;
    }
    input.status = ScoreInputStatus::Compiled;
    input.score = std::move(score);
    return input;
}

std::string FullWidthNote(const std::string& program, const std::vector<std::string>& folded) {
    if (folded.empty()) return {};
    std::string note = program + ": read the full-width characters ";
    for (const std::string& character : folded) note += "“" + character + "”";
    return note + " as their ASCII forms";
}
