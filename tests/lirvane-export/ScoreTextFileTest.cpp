// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "trainer/scorefile/ScoreTextFile.h"

namespace {

// Checks how the bytes of a score file become UTF-8 text and how text becomes file bytes again.
// Decoding turns CR LF into LF, stops at 0x1A, cuts at a read limit and falls back to GB18030 when
// the bytes are not valid UTF-8; encoding puts a CR before each LF. The tests meet where these
// rules interact, above all at the limit, and a last group covers the validity check for single
// UTF-8 sequences.
struct DecodeCase {
    std::string what;
    std::string bytes;
    std::string text;
    // Set when the limit cut something off; data ended by 0x1A does not count as truncated.
    bool truncated;
    bool fromGb18030;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, ReadsAsTheTrainerReads) {
    const DecodeCase& c = GetParam();
    const ScoreFileText result = DecodeScoreFileBytes(c.bytes);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.truncated, c.truncated);
    EXPECT_EQ(result.fromGb18030, c.fromGb18030);
}

// Parentheses are needed: braces would make a string of two characters instead of a repeated 'a'.
const std::string kLimitA(ScoreFileReadLimit, 'a');

// Only the CR directly before an LF is dropped, so "\r\r\n" keeps its first one. An incomplete
// character at the real end becomes U+FFFD, unlike one cut by the limit. Some literals are split
// because a following digit or b would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    testing::Values(
        DecodeCase{"saved line end", "1,1\r\r\n0.1,3", "1,1\r\n0.1,3", false, false},
        DecodeCase{"plain CR LF", "1,1\r\n0.1,3\r\n", "1,1\n0.1,3\n", false, false},
        DecodeCase{"lone CR", "a\rb\r", "a\rb\r", false, false},
        DecodeCase{"0x1A ends the data",
                   "1,1\x1a"
                   "2,2",
                   "1,1", false, false},
        DecodeCase{"empty", "", "", false, false},
        DecodeCase{"UTF-8 kept", "/*中文*/1,1", "/*中文*/1,1", false, false},
        DecodeCase{"GBK comment", "/*\xd6\xd0\xce\xc4*/1,1", "/*中文*/1,1", false, true},
        DecodeCase{"GB18030 four-byte", "\x81\x30\x81\x30", "\xc2\x80", false, true},
        DecodeCase{"undecodable byte",
                   "a\xff"
                   "b",
                   "a\xef\xbf\xbd"
                   "b",
                   false, true},
        DecodeCase{"cut lead byte at the real end", "a\xd6", "a\xef\xbf\xbd", false, true},
        DecodeCase{"at the limit", kLimitA, kLimitA, false, false},
        DecodeCase{"beyond the limit", kLimitA + "bc", kLimitA, true, false}));

TEST(Decoding, LimitIsCountedAfterLineEndTranslation) {
    std::string bytes;
    // Twice as many raw bytes as characters: a limit applied before translation would return only
    // about half the expected line feeds.
    for (size_t i = 0; i < ScoreFileReadLimit + 5; ++i) bytes += "\r\n";
    const ScoreFileText result = DecodeScoreFileBytes(bytes);
    EXPECT_EQ(result.text, std::string(ScoreFileReadLimit, '\n'));
    EXPECT_TRUE(result.truncated);
}

TEST(Decoding, ACharacterCutByTheLimitIsLeftOut) {
    const std::string start(ScoreFileReadLimit - 1, 'a');
    // One byte of the three-byte character fits under the limit. That fragment must be dropped and
    // must not make the text look like GB18030.
    const ScoreFileText utf8 = DecodeScoreFileBytes(start + "中");
    EXPECT_EQ(utf8.text, start);
    EXPECT_TRUE(utf8.truncated);
    EXPECT_FALSE(utf8.fromGb18030);

    // Two bytes and limit - 3 letters leave room for one more byte, so the limit falls between the
    // two bytes of the last character.
    const std::string gbkStart = "\xd6\xd0" + std::string(ScoreFileReadLimit - 3, 'a');
    const ScoreFileText gbk = DecodeScoreFileBytes(gbkStart + "\xd6\xd0");
    EXPECT_EQ(gbk.text, "中" + gbkStart.substr(2));
    EXPECT_TRUE(gbk.truncated);
    EXPECT_TRUE(gbk.fromGb18030);
}

TEST(Encoding, EveryLineFeedBecomesCrLf) {
    // The CR already there is not taken as part of a line end, so 10 characters with one LF become
    // 11 bytes.
    EXPECT_EQ(EncodeScoreFileBytes("1,1\r\n0.1,3"), "1,1\r\r\n0.1,3");
    EXPECT_EQ(EncodeScoreFileBytes("1,1\r\n0.1,3").size(), 11u);
    EXPECT_EQ(EncodeScoreFileBytes("a\nb\n中"), "a\r\nb\r\n中");
    EXPECT_EQ(EncodeScoreFileBytes(""), "");
}

// Holds because encoding adds exactly one CR per LF and decoding removes exactly one; a CR
// elsewhere passes through both.
TEST(Encoding, WrittenTextReadsBackUnchanged) {
    for (const std::string text : {"1,1\r\n0.1,3", "a\n\nb\r", "s=100,/*曲*/1,1|\n1,2"}) {
        EXPECT_EQ(DecodeScoreFileBytes(EncodeScoreFileBytes(text)).text, text);
    }
}

TEST(Utf8SequenceLength, ValidAndInvalidSequences) {
    EXPECT_EQ(Utf8SequenceLength("a", 0), 1u);
    EXPECT_EQ(Utf8SequenceLength("中", 0), 3u);
    EXPECT_EQ(Utf8SequenceLength("\xf0\x9f\x8e\xb5", 0), 4u);
    EXPECT_EQ(Utf8SequenceLength("\xc0\xaf", 0), 0u);      // overlong
    EXPECT_EQ(Utf8SequenceLength("\xed\xa0\x80", 0), 0u);  // surrogate
    EXPECT_EQ(Utf8SequenceLength("\xe4\xb8", 0), 0u);      // cut off
    // A position at the end of the text gives 0, the same answer as an invalid sequence.
    EXPECT_EQ(Utf8SequenceLength("a", 1), 0u);
}

}  // namespace
