// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Unary = double (*)(double);

TEST(LazyLibraryTest, FindsAFunctionOfALibraryItOpensItself) {
    platform::LazyLibrary libm{"libm.so.6"};
    EXPECT_STREQ(libm.Soname(), "libm.so.6");
    auto cbrt = reinterpret_cast<Unary>(libm.Symbol("cbrt"));
    ASSERT_NE(cbrt, nullptr);
    EXPECT_DOUBLE_EQ(cbrt(27.0), 3.0);
    // Looked up again: the same function, the library opened once.
    EXPECT_EQ(reinterpret_cast<Unary>(libm.Symbol("cbrt")), cbrt);
}

// What cannot be loaded ends the program as the loader would, saying what is missing.
TEST(LazyLibraryDeathTest, EndsWithStatus127NamingWhatIsMissing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* soname;
        const char* symbol;
        const char* message;  // a regular expression on stderr
    } cases[] = {
        {"libkit-nowhere.so.9", "anything", "cannot load libkit-nowhere\\.so\\.9: .*libkit-nowhere"},
        {"libm.so.6", "kit_no_such_function", "cannot load libm\\.so\\.6: .*kit_no_such_function"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        EXPECT_EXIT(
            {
                platform::LazyLibrary library{c.soname};
                library.Symbol(c.symbol);
            },
            ::testing::ExitedWithCode(127), c.message);
    }
}

}  // namespace
