// A message stays one line whatever the names in it hold.

#include "one_line.h"

#include <gtest/gtest.h>

namespace {

TEST(OneLine, ControlCharactersAreWrittenOut)
{
    // The text with a NUL passes its length, 30, because a std::string built from a plain literal
    // ends at the first NUL and would lose that byte and the 25 after it.
    struct Case {
        std::string text, line;
    } cases[] = {
        {"X display :0", "X display :0"},
        {"X display :0\nripples: forged", "X display :0\\nripples: forged"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul \0 bell \a escape \x1B delete \x7F", 30), "nul \\x00 bell \\x07 escape \\x1B delete \\x7F"},
        {"caf\xC3\xA9 \xE2\x80\x94 UTF-8 as it is", "caf\xC3\xA9 \xE2\x80\x94 UTF-8 as it is"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(one_line(c.text), c.line);
    }
}

} // namespace
