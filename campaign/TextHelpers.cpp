// Splitting of parameter texts and the digit test of module numbers.
#include "Campaign.h"

namespace vendor::tevo::hardware::zylvndhal::campaign {

void splitDelimiter(std::string text, const std::string& delimiter,
                    std::vector<std::string>& pieces) {
    // An empty delimiter would be found at every position without moving on.
    if (delimiter.empty()) {
        pieces.push_back(std::move(text));
        return;
    }
    size_t start = 0;
    for (size_t found = text.find(delimiter); found != std::string::npos;
         found = text.find(delimiter, start)) {
        pieces.push_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    pieces.push_back(text.substr(start));
}

bool isNumber(const std::string& text) {
    for (unsigned char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace vendor::tevo::hardware::zylvndhal::campaign
