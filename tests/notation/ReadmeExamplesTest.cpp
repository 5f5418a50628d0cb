// SPDX-License-Identifier: GPL-3.0-or-later
// The notation examples that both READMEs list as checked are compiled here, as "装入" compiles
// them, and must give the keys (or the message) that the README claims for them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "trainer/notation/FullWidth.h"
#include "trainer/notation/Score.h"

namespace {

struct Example {
    std::string text;    // the score text, as typed
    std::string claims;  // the keys ("60 62 / 64", rests as "rest" or "休止") or "\"error4\""
    int line = 0;
};

// The cells of a Markdown table row; "\|" is a "|" inside a cell.
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (row[i] == '|') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    for (std::string& c : cells) {
        const size_t first = c.find_first_not_of(' ');
        const size_t last = c.find_last_not_of(' ');
        c = first == std::string::npos ? "" : c.substr(first, last - first + 1);
    }
    return cells;
}

std::string Unquoted(const std::string& cell) {
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') {
        return cell.substr(1, cell.size() - 2);
    }
    return cell;
}

// The rows of the table that follows the marker line "<!-- checked examples -->".
std::vector<Example> ExamplesIn(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<Example> examples;
    std::string line;
    int number = 0;
    bool inTable = false;
    int rowsSeen = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line == "<!-- checked examples -->") {
            inTable = true;
            rowsSeen = 0;
            continue;
        }
        if (!inTable) continue;
        if (!line.starts_with("|")) {
            if (rowsSeen > 0) inTable = false;
            continue;
        }
        if (++rowsSeen <= 2) continue;  // the head and the rule under it
        const std::vector<std::string> cells = Cells(line);
        EXPECT_GE(cells.size(), 2u) << path << ":" << number;
        if (cells.size() < 2) continue;
        examples.push_back({Unquoted(cells[0]), Unquoted(cells[1]), number});
    }
    return examples;
}

// What compiling the text gives, written as the README writes it.
std::string Compiled(const std::string& typed) {
    const FullWidthReading reading = FoldFullWidth(typed);
    auto score = std::make_unique<Score>();
    try {
        CompileScore(static_cast<int>(reading.text.size()), *score, reading.text.c_str());
    } catch (const ScoreError& e) {
        return "\"" + std::string{e.what()} + "\"";
    }
    std::string keys;
    for (int p = 0; p < score->phraseCount; ++p) {
        if (p > 0) keys += " /";
        const Phrase& phrase = score->phrases[p];
        for (int n = 0; n < phrase.noteCount; ++n) {
            keys += keys.empty() ? "" : " ";
            keys += phrase.keys[n] <= 0 ? "rest" : std::to_string(phrase.keys[n]);
        }
    }
    return keys;
}

std::string InEnglish(std::string claims) {
    for (size_t at = claims.find("休止"); at != std::string::npos; at = claims.find("休止")) {
        claims.replace(at, std::string{"休止"}.size(), "rest");
    }
    return claims;
}

TEST(ReadmeExamples, EveryCheckedExampleGivesTheKeysItClaims) {
    for (const char* readme : {"README.md", "README.zh_CN.md"}) {
        const std::string path = std::string{KIT_SOURCE_DIR} + "/" + readme;
        const std::vector<Example> examples = ExamplesIn(path);
        EXPECT_GE(examples.size(), 20u) << path << ": the checked table is missing or short";
        for (const Example& e : examples) {
            EXPECT_EQ(Compiled(e.text), InEnglish(e.claims))
                << readme << ":" << e.line << ": " << e.text;
        }
    }
}

TEST(ReadmeExamples, BothReadmesCheckTheSameExamples) {
    const std::vector<Example> english = ExamplesIn(std::string{KIT_SOURCE_DIR} + "/README.md");
    const std::vector<Example> chinese =
        ExamplesIn(std::string{KIT_SOURCE_DIR} + "/README.zh_CN.md");
    ASSERT_EQ(english.size(), chinese.size());
    for (size_t i = 0; i < english.size(); ++i) {
        EXPECT_EQ(english[i].text, chinese[i].text) << i;
        EXPECT_EQ(english[i].claims, InEnglish(chinese[i].claims)) << i;
    }
}

}  // namespace
