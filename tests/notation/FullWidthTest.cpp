// SPDX-License-Identifier: GPL-3.0-or-later
// Reading what a Chinese input method types in full-width mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trainer/notation/FullWidth.h"

namespace {

struct FoldCase {
    const char* name;
    std::string typed;
    std::string read;
    std::vector<std::string> folded;
};

// GoogleTest uses this to show the parameter; the name is easier to read there than the bytes of
// the whole struct.
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class FoldFullWidthTest : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldFullWidthTest, ReadsTheListedFormsAsAscii) {
    const FullWidthReading reading = FoldFullWidth(GetParam().typed);
    EXPECT_EQ(reading.text, GetParam().read);
    EXPECT_EQ(reading.folded, GetParam().folded);
}

// EF BC begins a three-byte full-width character, so neither the cut-off nor the broken sequence
// may be folded. The last literal is split because \x01 directly followed by 1 would be read as
// one longer hex escape. A comment that is never closed reaches to the end of the text, which is
// why the final ｜ stays.
INSTANTIATE_TEST_SUITE_P(
    Table, FoldFullWidthTest,
    testing::Values(
        FoldCase{"ascii unchanged", "do=F#,s=90,1,1|0.1,5,&1,2 /* x */", "do=F#,s=90,1,1|0.1,5,&1,2 /* x */", {}},
        FoldCase{"chinese text unchanged", "/* 小星星 “注” */1,1", "/* 小星星 “注” */1,1", {}},
        FoldCase{"every digit", "０１２３４５６７８９", "0123456789",
                 {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"}},
        FoldCase{"every mark", "＝｜＆，．＋－", "=|&,.+-", {"＝", "｜", "＆", "，", "．", "＋", "－"}},
        FoldCase{"each named once, in first-seen order", "１，１，２｜１", "1,1,2|1", {"１", "，", "２", "｜"}},
        FoldCase{"other full-width forms stay", "ＡＦ＃（）～", "ＡＦ＃（）～", {}},
        FoldCase{"ideographic marks stay", "1、1。2", "1、1。2", {}},
        FoldCase{"a cut-off sequence at the end stays", "1,\xEF\xBC", "1,\xEF\xBC", {}},
        FoldCase{"comments are left as they are", "１/* 小星星，一闪一闪１ */，1/*｜", "1/* 小星星，一闪一闪１ */,1/*｜",
                 {"１", "，"}},
        FoldCase{"a comment mark is ASCII only", "１／＊１", "1／＊1", {"１"}},
        FoldCase{"bytes that are no UTF-8 stay", "1\xEF\xBC\x01" "1", "1\xEF\xBC\x01" "1", {}}),
    [](const testing::TestParamInfo<FoldCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            // GoogleTest allows only letters, digits and underscores in these names: "first-seen
            // order" becomes first_seen_order.
            if (ch == ' ' || ch == ',' || ch == '-') ch = '_';
        }
        return name;
    });

TEST(FullWidthNoticeTest, NamesEachCharacterInQuotes) {
    EXPECT_EQ(FullWidthNotice({"＝", "｜"}), "已把全角字符“＝”“｜”按半角处理");
    // With nothing folded there is no notice at all, not a sentence with an empty list.
    EXPECT_EQ(FullWidthNotice({}), "");
}

}  // namespace
