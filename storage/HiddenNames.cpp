#include "HiddenNames.h"

#include <algorithm>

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
bool allOf(std::string_view text, size_t minLength, size_t maxLength, IsKind isKind) {
    return text.size() >= minLength && text.size() <= maxLength &&
           std::all_of(text.begin(), text.end(), isKind);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// An inode number as std::to_string writes it: digits, no leading zero.
constexpr size_t kMaxInodeDigits = 20;

}  // namespace

HiddenName classifyHiddenName(std::string_view name) {
    if (startsWith(name, kRemovalPrefix)) {
        const std::string_view number = name.substr(sizeof(kRemovalPrefix) - 1);
        const bool canonical = number.size() == 1 || number.substr(0, 1) != "0";
        return canonical && allOf(number, 1, kMaxInodeDigits, isDigit) ? HiddenName::kRemoval
                                                                       : HiddenName::kNone;
    }
    if (startsWith(name, kTemporaryPrefix) &&
        allOf(name.substr(sizeof(kTemporaryPrefix) - 1), kTemporaryDigits, kTemporaryDigits,
              isLowerHex)) {
        return HiddenName::kTemporary;
    }
    return HiddenName::kNone;
}

std::string_view reservedNameIn(std::string_view path) {
    path = path.substr(0, path.find('\0'));
    while (!path.empty()) {
        const size_t end = std::min(path.find('/'), path.size());
        const std::string_view name = path.substr(0, end);
        if (classifyHiddenName(name) != HiddenName::kNone) return name;
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return {};
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
