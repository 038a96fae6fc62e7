// Messages: every failure the program meets is said in one line.
#pragma once

#include <string>
#include <string_view>

// The text with every control character written as an escape (a newline as \n, others as
// \xNN), so a message built from it stays one line.
std::string one_line(std::string_view text);
