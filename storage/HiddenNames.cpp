/*
 * Recognises the service's own entries by the full shape of their names: a fixed prefix, then
 * digits of the right kind and number up to the end.
 */
#include "HiddenNames.h"

#include <cstring>

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace {

bool isLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether text is all of the kind and of a length within [minLength, maxLength].
template <typename IsKind>
bool allOf(const char* text, size_t minLength, size_t maxLength, IsKind isKind) {
    size_t length = 0;
    for (; text[length] != '\0'; ++length) {
        // Stops at the first character past maxLength, so an overlong name is refused without
        // reading the rest.
        if (length == maxLength || !isKind(text[length])) return false;
    }
    return length >= minLength;
}

// An inode number as std::to_string writes it: digits, no leading zero.
constexpr size_t kMaxInodeDigits = 20;

}  // namespace

HiddenName classifyHiddenName(const char* name) {
    constexpr size_t kRemovalLength = sizeof(kRemovalPrefix) - 1;
    // Tested first because this prefix itself begins with the temporary one.
    if (std::strncmp(name, kRemovalPrefix, kRemovalLength) == 0) {
        const char* number = name + kRemovalLength;
        // "0" passes and "012" does not; an empty number gets through here but fails allOf's
        // minimum of 1.
        const bool canonical = number[0] != '0' || number[1] == '\0';
        return canonical && allOf(number, 1, kMaxInodeDigits, isDigit) ? HiddenName::kRemoval
                                                                       : HiddenName::kNone;
    }
    constexpr size_t kTemporaryLength = sizeof(kTemporaryPrefix) - 1;
    if (std::strncmp(name, kTemporaryPrefix, kTemporaryLength) == 0 &&
        allOf(name + kTemporaryLength, kTemporaryDigits, kTemporaryDigits, isLowerHex)) {
        return HiddenName::kTemporary;
    }
    return HiddenName::kNone;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
