/*
 * Points a vector straight at a shared memfd mapping, so the bytes are not copied, and hands out a
 * write pointer only until sealing makes that mapping read-only.
 */
#include <hidl/LentBytes.h>

#include "LentMemory.h"

namespace android::hardware {

using details::LentMemory;

std::optional<LentBytes> LentBytes::make(size_t size, std::string* why) {
    std::shared_ptr<LentMemory> memory = LentMemory::make(size, why);
    if (memory == nullptr) return std::nullopt;
    return LentBytes(std::move(memory));
}

LentBytes::LentBytes(std::shared_ptr<LentMemory> memory) : mMemory(std::move(memory)) {
    // Goes through mMemory because the parameter was moved from and is null here.
    mVector.setToExternal(mMemory->data(), mMemory->size());
}

LentBytes::~LentBytes() = default;
LentBytes::LentBytes(LentBytes&& other) noexcept = default;
LentBytes& LentBytes::operator=(LentBytes&& other) noexcept = default;

uint8_t* LentBytes::data() {
    return writable() ? mMemory->data() : nullptr;
}

bool LentBytes::writable() const {
    // Moving from an object leaves mMemory null, so data() then returns null too.
    return mMemory != nullptr && mMemory->writable();
}

}  // namespace android::hardware
