// Value types of the HIDL transport: strings, vectors, arrays and handles,
// API-compatible with the platform's for everything interface code uses.
//
// None of these types is thread-safe; like any value, share one only with
// outside synchronisation.
#ifndef HIDL_HIDLSUPPORT_H
#define HIDL_HIDLSUPPORT_H

#include <cutils/native_handle.h>
#include <hidl/RequiresCxx17.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace android {

namespace hidl::base::V1_0 {
struct IBase;
}  // namespace hidl::base::V1_0

namespace hardware {

namespace details {
// Tags generated interface classes so templates can tell them from data types.
struct i_tag {};

// Aborts the process with a message, as the platform does on broken invariants.
[[noreturn]] void logAlwaysFatal(const char* message);

/**
 * A new native handle with duplicates of handle's fds and a copy of its
 * ints. Unlike native_handle_clone, the duplicates are close-on-exec, so
 * they never leak into programs the process starts.
 * @return the copy, which the caller closes and deletes; null when an fd
 *         cannot be duplicated or memory runs out (errno says why)
 */
native_handle_t* cloneNativeHandle(const native_handle_t* handle);
}  // namespace details

/**
 * Text of the transport. Keeps its stored length: bytes after an embedded
 * zero byte survive copies and transport.
 */
class hidl_string {
  public:
    hidl_string() = default;
    hidl_string(const char* s)
        : mBuffer(s != nullptr ? s : "") {}  // NOLINT: implicit as on Android
    hidl_string(const char* s, size_t length) : mBuffer(s, length) {}
    hidl_string(const std::string& s) : mBuffer(s) {}  // NOLINT: implicit as on Android

    hidl_string& operator=(const char* s) {
        mBuffer = s != nullptr ? s : "";
        return *this;
    }
    hidl_string& operator=(const std::string& s) {
        mBuffer = s;
        return *this;
    }

    const char* c_str() const { return mBuffer.c_str(); }
    size_t size() const { return mBuffer.size(); }
    bool empty() const { return mBuffer.empty(); }
    void clear() { mBuffer.clear(); }

    /** Copies length bytes of data; the name stays for source compatibility. */
    void setToExternal(const char* data, size_t length) { mBuffer.assign(data, length); }

    operator std::string() const { return mBuffer; }  // NOLINT: implicit as on Android

    bool operator<(const hidl_string& rhs) const { return mBuffer < rhs.mBuffer; }

  private:
    std::string mBuffer;
};

inline bool operator==(const hidl_string& a, const hidl_string& b) {
    return a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}
inline bool operator!=(const hidl_string& a, const hidl_string& b) {
    return !(a == b);
}
inline bool operator==(const hidl_string& a, const char* b) {
    return std::strcmp(a.c_str(), b) == 0;
}
inline bool operator!=(const hidl_string& a, const char* b) {
    return !(a == b);
}
inline bool operator==(const char* a, const hidl_string& b) {
    return b == a;
}
inline bool operator!=(const char* a, const hidl_string& b) {
    return !(b == a);
}
inline bool operator==(const hidl_string& a, const std::string& b) {
    return a == hidl_string(b);
}
inline bool operator!=(const hidl_string& a, const std::string& b) {
    return !(a == b);
}
inline bool operator==(const std::string& a, const hidl_string& b) {
    return b == a;
}
inline bool operator!=(const std::string& a, const hidl_string& b) {
    return !(b == a);
}

/**
 * Vector of the transport. Its element count is 32-bit, as on the wire.
 * Element storage is its own (not std::vector) so that vec<bool> has data(),
 * and so that it can refer to memory it does not own (setToExternal), as a
 * received argument refers to the frame it came in.
 */
template <typename T>
class hidl_vec {
  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    hidl_vec() = default;
    hidl_vec(size_t size) { resize(size); }  // NOLINT: implicit as on Android
    hidl_vec(std::initializer_list<T> list) { assign(list.begin(), list.size()); }
    hidl_vec(const std::vector<T>& other) { assign(other.data(), other.size()); }  // NOLINT
    /** A copy owns its elements, whether or not the original did. */
    hidl_vec(const hidl_vec& other) { assign(other.data(), other.size()); }
    hidl_vec(hidl_vec&& other) noexcept { swap(other); }
    template <typename InputIterator,
              typename = typename std::iterator_traits<InputIterator>::iterator_category>
    hidl_vec(InputIterator first, InputIterator last) {
        std::vector<T> items(first, last);
        assign(items.data(), items.size());
    }
    ~hidl_vec() { release(); }

    hidl_vec& operator=(const hidl_vec& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    hidl_vec& operator=(hidl_vec&& other) noexcept {
        hidl_vec moved(std::move(other));
        swap(moved);
        return *this;
    }
    hidl_vec& operator=(const std::vector<T>& other) {
        assign(other.data(), other.size());
        return *this;
    }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT

    size_t size() const { return mSize; }
    T* data() { return mData; }
    const T* data() const { return mData; }
    T& operator[](size_t index) { return mData[index]; }
    const T& operator[](size_t index) const { return mData[index]; }

    iterator begin() { return data(); }
    iterator end() { return data() + mSize; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + mSize; }

    /** Keeps the first elements; new ones are value-initialised. The vector then owns them. */
    void resize(size_t size) {
        checkSize(size);
        std::unique_ptr<T[]> buffer(size != 0 ? new T[size]() : nullptr);
        std::copy(begin(), begin() + std::min<size_t>(size, mSize), buffer.get());
        adopt(buffer.release(), size);
    }

    /**
     * The vector becomes data's size elements. With shouldOwn it takes
     * data, which must come from new T[]; otherwise it refers to data, which
     * must outlive it (or its next assignment).
     */
    void setToExternal(T* data, size_t size, bool shouldOwn = false) {
        checkSize(size);
        release();
        mData = data;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = shouldOwn;
    }

    void swap(hidl_vec& other) noexcept {
        std::swap(mData, other.mData);
        std::swap(mSize, other.mSize);
        std::swap(mOwnsBuffer, other.mOwnsBuffer);
    }

  private:
    static void checkSize(size_t size) {
        if (size > UINT32_MAX)
            details::logAlwaysFatal("hidl_vec can't hold more than 2^32 elements");
    }
    void assign(const T* items, size_t size) {
        checkSize(size);
        std::unique_ptr<T[]> buffer(size != 0 ? new T[size] : nullptr);
        std::copy(items, items + size, buffer.get());
        adopt(buffer.release(), size);
    }
    void adopt(T* buffer, size_t size) {
        release();
        mData = buffer;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = true;
    }
    void release() {
        if (mOwnsBuffer) delete[] mData;
        mData = nullptr;
        mSize = 0;
        mOwnsBuffer = true;
    }

    T* mData = nullptr;
    uint32_t mSize = 0;
    bool mOwnsBuffer = true;
};

template <typename T>
bool operator==(const hidl_vec<T>& a, const hidl_vec<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
template <typename T>
bool operator!=(const hidl_vec<T>& a, const hidl_vec<T>& b) {
    return !(a == b);
}

/** Fixed-size array of the transport (one dimension). */
template <typename T, size_t SIZE1, size_t... SIZES>
class hidl_array;

template <typename T, size_t SIZE1>
class hidl_array<T, SIZE1> {
  public:
    hidl_array() = default;
    explicit hidl_array(const T* source) { std::copy(source, source + SIZE1, mBuffer.begin()); }

    T* data() { return mBuffer.data(); }
    const T* data() const { return mBuffer.data(); }
    T& operator[](size_t index) { return mBuffer[index]; }
    const T& operator[](size_t index) const { return mBuffer[index]; }
    static constexpr size_t size() { return SIZE1; }

    bool operator==(const hidl_array& other) const { return mBuffer == other.mBuffer; }
    bool operator!=(const hidl_array& other) const { return !(*this == other); }

  private:
    std::array<T, SIZE1> mBuffer{};
};

/**
 * Native handle of the transport: fds and ints. Copies clone the handle
 * (new close-on-exec fds); a handle that owns its native handle closes it
 * when destroyed.
 */
class hidl_handle {
  public:
    hidl_handle() = default;
    hidl_handle(const native_handle_t* handle)  // NOLINT: implicit as on Android
        : mHandle(const_cast<native_handle_t*>(handle)) {}
    hidl_handle(const hidl_handle& other) { *this = other; }
    hidl_handle(hidl_handle&& other) noexcept { *this = std::move(other); }
    ~hidl_handle() { freeHandle(); }

    hidl_handle& operator=(const hidl_handle& other);
    hidl_handle& operator=(hidl_handle&& other) noexcept;
    hidl_handle& operator=(const native_handle_t* handle);

    /** Points at handle; with shouldOwn the handle is closed and deleted with this object. */
    void setTo(native_handle_t* handle, bool shouldOwn = false);

    const native_handle_t* getNativeHandle() const { return mHandle; }
    const native_handle_t* operator->() const { return mHandle; }
    operator const native_handle_t*() const { return mHandle; }  // NOLINT: implicit as on Android

  private:
    void freeHandle();

    native_handle_t* mHandle = nullptr;
    bool mOwnsHandle = false;
};

/** Told when the process that serves an interface dies. */
struct hidl_death_recipient : virtual public RefBase {
    virtual void serviceDied(uint64_t cookie,
                             const wp<::android::hidl::base::V1_0::IBase>& who) = 0;
};

// Text forms used by generated toString() functions.
inline std::string toString(bool value) {
    return value ? "true" : "false";
}
template <typename T,
          typename = std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>>
inline std::string toString(T value) {
    return std::to_string(value);
}
inline std::string toString(const hidl_string& value) {
    return "\"" + std::string(value.c_str()) + "\"";
}
template <typename T>
std::string toString(const hidl_vec<T>& vec) {
    std::string out = "[";
    for (size_t i = 0; i < vec.size(); ++i) {
        if (i != 0) out += ", ";
        out += toString(vec[i]);
    }
    return out + "]";
}
template <typename T, size_t SIZE>
std::string toString(const hidl_array<T, SIZE>& array) {
    std::string out = "[";
    for (size_t i = 0; i < SIZE; ++i) {
        if (i != 0) out += ", ";
        out += toString(array[i]);
    }
    return out + "]";
}

}  // namespace hardware
}  // namespace android

#endif  // HIDL_HIDLSUPPORT_H
