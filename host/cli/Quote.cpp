/*
 * Turns arbitrary bytes into one quoted line of printable ASCII, byte by byte, so a UTF-8 letter
 * appears as several escapes.
 */
#include "Quote.h"

#include <cstdio>

namespace zylvndhal::cli {

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, byte 0xe9 would be passed on as -23 and print as ffffffe9, cut to
        // fit the buffer.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte >= 0x7f) {
                    // Holds a backslash, x, two hex digits and the ending zero: byte 7 becomes
                    // \x07.
                    char escaped[5];
                    std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace zylvndhal::cli
