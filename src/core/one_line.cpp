// A message as one line of text: what the system hands over (a display's name, SDL's reason)
// may hold a newline or other control characters, which are written out as escapes instead.

#include "one_line.h"

#include <cstdio>

std::string one_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            line += c;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(byte));
            line += escape;
        }
    }
    return line;
}
