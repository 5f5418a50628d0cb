// SPDX-License-Identifier: GPL-3.0-or-later
// The edit box's LF-only view of a text with CR line ends, and the way back.
#include <gtest/gtest.h>

#include "trainer/practice/EditTextLineEnds.h"

namespace {

struct LineEndCase {
    const char* name;
    const char* shown;    // the text given to the box
    const char* fromBox;  // what the box gives back
    const char* text;     // the trainer's text afterwards
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, RestoresTheLineEndsOfUnchangedLines) {
    EXPECT_EQ(RestoreLineEnds(GetParam().fromBox, GetParam().shown), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineEnds,
    ::testing::Values(LineEndCase{"Untouched", "a\r\nb\r\nc", "a\nb\nc", "a\r\nb\r\nc"},
                      LineEndCase{"MiddleLineEdited", "a\r\nb\r\nc\r\n", "a\nB\nc\n",
                                  "a\r\nB\nc\r\n"},
                      LineEndCase{"LineAddedAtTheEnd", "a\r\nb", "a\nb\nnew", "a\r\nb\nnew"},
                      LineEndCase{"LineAddedAtTheStart", "a\r\nb", "new\na\nb", "new\na\r\nb"},
                      LineEndCase{"EverythingDeleted", "a\r\nb\r\n", "", ""},
                      LineEndCase{"TypedIntoAnEmptyBox", "", "1,1\n2,2", "1,1\n2,2"},
                      LineEndCase{"LoneCr", "x\ry", "x\ny", "x\ry"},
                      LineEndCase{"RepeatedLinesRemoved", "a\r\na\r\na", "a\na", "a\r\na"},
                      LineEndCase{"LastLineEndRemoved", "a\r\n", "a", "a"}),
    [](const ::testing::TestParamInfo<LineEndCase>& info) { return info.param.name; });

TEST(EditBoxForm, ShowsEveryCrLfAndLoneCrAsALineEnd) {
    EXPECT_EQ(EditBoxForm("a\r\nb\rc\nd\r"), "a\nb\nc\nd\n");
    EXPECT_EQ(EditBoxForm("\r\r\n"), "\n\n");
    EXPECT_EQ(EditBoxForm("练习"), "练习");
}

}  // namespace
