// Transport status and the result wrapper of every interface call.
//
// A Return that carries a transport failure must be looked at (isOk(),
// isDeadObject(), description() or withDefault()) before it is destroyed;
// otherwise the process aborts, as on a device. Not thread-safe.
#ifndef HIDL_STATUS_H
#define HIDL_STATUS_H

#include <hidl/RequiresCxx17.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

#include <cstdint>
#include <string>
#include <utility>

namespace android {
namespace hardware {

/** Outcome of a call at the transport level; interface outcomes travel in values. */
class Status {
  public:
    enum Exception : int32_t {
        EX_NONE = 0,
        EX_SECURITY = -1,
        EX_BAD_PARCELABLE = -2,
        EX_ILLEGAL_ARGUMENT = -3,
        EX_NULL_POINTER = -4,
        EX_ILLEGAL_STATE = -5,
        EX_NETWORK_MAIN_THREAD = -6,
        EX_UNSUPPORTED_OPERATION = -7,
        EX_HAS_REPLY_HEADER = -128,
        EX_TRANSACTION_FAILED = -129,
    };

    static Status ok() { return Status(); }
    static Status fromExceptionCode(int32_t exceptionCode);
    static Status fromExceptionCode(int32_t exceptionCode, const char* message);
    /** EX_NONE for OK, otherwise EX_TRANSACTION_FAILED carrying the status_t. */
    static Status fromStatusT(status_t status);
    /** As fromStatusT, with a message that says why the transaction failed. */
    static Status fromStatusT(status_t status, const char* message);

    Status() = default;

    bool isOk() const { return mException == EX_NONE; }
    int32_t exceptionCode() const { return mException; }
    status_t transactionError() const {
        return mException == EX_TRANSACTION_FAILED ? mErrorCode : OK;
    }
    const std::string& exceptionMessage() const { return mMessage; }
    std::string description() const;

  private:
    Status(int32_t exception, status_t errorCode, std::string message)
        : mException(exception), mErrorCode(errorCode), mMessage(std::move(message)) {}

    int32_t mException = EX_NONE;
    status_t mErrorCode = OK;
    std::string mMessage;
};

namespace details {

// The status half of Return<T>, with the abort on an unchecked failure.
class return_status {
  public:
    return_status() = default;
    return_status(const Status& status) : mStatus(status) {}  // NOLINT: implicit as on Android
    return_status(const return_status&) = delete;
    return_status& operator=(const return_status&) = delete;
    return_status(return_status&& other) noexcept { *this = std::move(other); }
    return_status& operator=(return_status&& other) noexcept;
    ~return_status();

    bool isOkUnchecked() const { return mStatus.isOk(); }
    bool isOk() const {
        mCheckedStatus = true;
        return mStatus.isOk();
    }
    bool isDeadObject() const {
        mCheckedStatus = true;
        return mStatus.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
               mStatus.transactionError() == DEAD_OBJECT;
    }
    void assertOk() const;
    /** The transport status itself, for a caller that tells failures apart; checks it. */
    const Status& status() const {
        mCheckedStatus = true;
        return mStatus;
    }
    std::string description() const {
        mCheckedStatus = true;
        return mStatus.description();
    }

  private:
    Status mStatus;
    mutable bool mCheckedStatus = false;
};

}  // namespace details

/** Result of a call: a transport status and, when it is OK, the value. */
template <typename T>
class Return : public details::return_status {
  public:
    Return(T value) : details::return_status(), mVal(std::move(value)) {}     // NOLINT
    Return(const Status& status) : details::return_status(status), mVal{} {}  // NOLINT
    Return(Return&& other) noexcept = default;
    Return& operator=(Return&& other) noexcept = default;

    /** The value; aborts if the call failed. */
    operator T() const {  // NOLINT: implicit as on Android
        assertOk();
        return mVal;
    }
    T withDefault(T defaultValue) const { return isOk() ? mVal : defaultValue; }

  private:
    T mVal;
};

template <typename T>
class Return<sp<T>> : public details::return_status {
  public:
    Return(sp<T> value) : details::return_status(), mVal(std::move(value)) {}  // NOLINT
    template <typename U>
    Return(sp<U> value) : details::return_status(), mVal(std::move(value)) {}  // NOLINT
    Return(const Status& status) : details::return_status(status) {}           // NOLINT
    Return(Return&& other) noexcept = default;
    Return& operator=(Return&& other) noexcept = default;

    operator sp<T>() const {  // NOLINT: implicit as on Android
        assertOk();
        return mVal;
    }
    sp<T> withDefault(sp<T> defaultValue) const { return isOk() ? mVal : defaultValue; }

  private:
    sp<T> mVal;
};

template <>
class Return<void> : public details::return_status {
  public:
    Return() : details::return_status() {}
    Return(const Status& status) : details::return_status(status) {}  // NOLINT
    Return(Return&& other) noexcept = default;
    Return& operator=(Return&& other) noexcept = default;
};

inline Return<void> Void() {
    return Return<void>();
}

}  // namespace hardware
}  // namespace android

#endif  // HIDL_STATUS_H
