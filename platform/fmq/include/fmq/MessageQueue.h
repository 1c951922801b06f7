// Fast message queue: a ring of elements and its read and write counters in
// memory shared between two processes, described by an MQDescriptor.
//
// The side that creates the queue (the client) makes a sealed memfd and hands
// its descriptor to the other side, which builds its own queue from it. The
// counters are 64-bit atomics in the shared memory, counting bytes ever read
// and written; the other process can write anything there, so every use
// checks them against the ring's size, and all ring access goes through an
// index reduced modulo the ring: wild counters make reads fail, never reach
// outside the mapping.
//
// Thread-safety: kSynchronizedReadWrite allows one reader and one writer at a
// time, in any processes; more readers or writers need outside locking.
#ifndef FMQ_MESSAGEQUEUE_H
#define FMQ_MESSAGEQUEUE_H

#include <android-base/unique_fd.h>
#include <android/log.h>
#include <cutils/native_handle.h>
#include <fmq/SharedMemory.h>
#include <hidl/MQDescriptor.h>
#include <hidl/RequiresCxx17.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace android::hardware {

template <typename T, MQFlavor flavor>
class MessageQueue final {
    static_assert(flavor == kSynchronizedReadWrite, "only the synchronized flavour is supported");
    static_assert(std::is_trivially_copyable<T>::value,
                  "queue elements must be trivially copyable");

  public:
    using Descriptor = MQDescriptor<T, flavor>;

    /** A stretch of consecutive slots of the ring. */
    class MemRegion {
      public:
        MemRegion() = default;
        MemRegion(T* address, size_t length) : mAddress(address), mLength(length) {}

        T* getAddress() const { return mAddress; }
        /** Length in elements. */
        size_t getLength() const { return mLength; }
        size_t getLengthInBytes() const { return mLength * sizeof(T); }

      private:
        T* mAddress = nullptr;
        size_t mLength = 0;
    };

    /**
     * The slots of one read or write in place: one region, or two when the
     * slots wrap around the end of the ring.
     */
    class MemTransaction {
      public:
        MemTransaction() = default;
        MemTransaction(const MemRegion& first, const MemRegion& second)
            : mFirst(first), mSecond(second) {}

        const MemRegion& getFirstRegion() const { return mFirst; }
        const MemRegion& getSecondRegion() const { return mSecond; }

        /** @return slot idx of the transaction, null beyond its end */
        T* getSlot(size_t idx) {
            if (idx < mFirst.getLength()) return mFirst.getAddress() + idx;
            idx -= mFirst.getLength();
            return idx < mSecond.getLength() ? mSecond.getAddress() + idx : nullptr;
        }

        /**
         * Copies nMessages elements of data into the slots from startIdx.
         * @return false, copying nothing, when they do not all fit
         */
        bool copyTo(const T* data, size_t startIdx, size_t nMessages = 1) {
            return forEachPiece(startIdx, nMessages, [&](T* slot, size_t done, size_t n) {
                std::memcpy(slot, data + done, n * sizeof(T));
            });
        }

        /**
         * Copies nMessages elements from the slots at startIdx into data.
         * @return false, copying nothing, when the transaction is shorter
         */
        bool copyFrom(T* data, size_t startIdx, size_t nMessages = 1) {
            return forEachPiece(startIdx, nMessages, [&](T* slot, size_t done, size_t n) {
                std::memcpy(data + done, slot, n * sizeof(T));
            });
        }

      private:
        template <typename Copy>
        bool forEachPiece(size_t startIdx, size_t nMessages, Copy copy) {
            const size_t total = mFirst.getLength() + mSecond.getLength();
            if (startIdx > total || nMessages > total - startIdx) return false;
            size_t done = 0;
            if (startIdx < mFirst.getLength()) {
                const size_t n = std::min(nMessages, mFirst.getLength() - startIdx);
                if (n != 0) copy(mFirst.getAddress() + startIdx, 0, n);
                done = n;
            }
            if (done < nMessages) {
                const size_t secondIdx = startIdx + done - mFirst.getLength();
                copy(mSecond.getAddress() + secondIdx, done, nMessages - done);
            }
            return true;
        }

        MemRegion mFirst;
        MemRegion mSecond;
    };

    /**
     * Creates a queue in new shared memory: a memfd sealed against shrinking
     * and growing, with both counters zero.
     * @param numElementsInQueue    ring size in elements; 0 gives an invalid queue
     * @param configureEventFlagWord also lay out an event flag word
     */
    explicit MessageQueue(size_t numElementsInQueue, bool configureEventFlagWord = false) {
        // The bound keeps every byte count of the ring far from overflow.
        if (numElementsInQueue == 0 ||
            numElementsInQueue > std::numeric_limits<size_t>::max() / 4 / sizeof(T)) {
            logError("queue of %zu elements cannot be made", numElementsInQueue);
            return;
        }
        const size_t ringBytes = numElementsInQueue * sizeof(T);
        const size_t memoryBytes = Descriptor::memorySize(ringBytes, configureEventFlagWord);
        android::base::unique_fd memory(
                memfd_create("MessageQueue", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (memory.get() < 0 || ftruncate(memory.get(), static_cast<off_t>(memoryBytes)) != 0 ||
            fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
            logError("queue memory of %zu bytes cannot be made", memoryBytes);
            return;
        }
        native_handle_t* handle = native_handle_create(1, 0);
        if (handle == nullptr) return;
        handle->data[0] = memory.release();
        mDesc.reset(new (std::nothrow)
                            Descriptor(ringBytes, handle, sizeof(T), configureEventFlagWord));
        if (!mDesc) {
            native_handle_close(handle);
            native_handle_delete(handle);
            return;
        }
        attach();
    }

    /**
     * Builds the queue from a descriptor that another process sent: keeps its
     * own copy, checks it, and maps the counters and the ring. A descriptor
     * that cannot be used leaves the queue invalid, with nothing mapped.
     * @param resetPointers set both counters to zero
     */
    explicit MessageQueue(const Descriptor& desc, bool resetPointers = true) {
        mDesc.reset(new (std::nothrow) Descriptor(desc));
        if (!mDesc || !attach()) return;
        if (resetPointers) {
            mReadPtr->store(0, std::memory_order_release);
            mWritePtr->store(0, std::memory_order_release);
        }
    }

    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    /** @return whether the counters and the ring are mapped */
    bool isValid() const { return mRing != nullptr; }

    /** @return bytes of one element */
    size_t getQuantumSize() const { return sizeof(T); }

    /** @return elements the ring holds, 0 for an invalid queue */
    size_t getQuantumCount() const { return mQuantumCount; }

    /** @return elements that can be written now; 0 while the counters are inconsistent */
    size_t availableToWrite() const {
        Counters counters;
        return snapshot(&counters) ? mQuantumCount - counters.queued : 0;
    }

    /** @return elements that can be read now; 0 after an overrun */
    size_t availableToRead() const {
        Counters counters;
        return snapshot(&counters) ? counters.queued : 0;
    }

    /** Writes one element. @return false when the ring is full */
    bool write(const T* data) { return write(data, 1); }

    /** Reads one element. @return false when the queue is empty */
    bool read(T* data) { return read(data, 1); }

    /**
     * Writes count elements, all or nothing.
     * @return false, writing nothing, when fewer than count slots are free
     */
    bool write(const T* data, size_t count) {
        MemTransaction tx;
        return beginWrite(count, &tx) && tx.copyTo(data, 0, count) && commitWrite(count);
    }

    /**
     * Reads count elements, all or nothing. After an overrun (the writer is
     * more than a ring ahead) the read counter jumps to the write counter,
     * dropping everything queued, and the read fails.
     * @return false, consuming nothing, when fewer than count are queued
     */
    bool read(T* data, size_t count) {
        MemTransaction tx;
        return beginRead(count, &tx) && tx.copyFrom(data, 0, count) && commitRead(count);
    }

    /**
     * Exposes the next nMessages free slots for writing in place.
     * @return false when fewer are free; result is then empty
     */
    bool beginWrite(size_t nMessages, MemTransaction* result) const {
        if (result == nullptr) return false;
        *result = MemTransaction();
        Counters counters;
        if (!snapshot(&counters) || nMessages > mQuantumCount - counters.queued) return false;
        *result = slotsAt(counters.write, nMessages);
        return true;
    }

    /**
     * Publishes nMessages slots that beginWrite exposed.
     * @return false when they are no longer free
     */
    bool commitWrite(size_t nMessages) {
        Counters counters;
        if (!snapshot(&counters) || nMessages > mQuantumCount - counters.queued) return false;
        mWritePtr->store(counters.write + nMessages * sizeof(T), std::memory_order_release);
        return true;
    }

    /**
     * Exposes the next nMessages queued elements for reading in place; they
     * stay queued until commitRead. On an overrun the read counter jumps to
     * the write counter.
     * @return false when fewer are queued; result is then empty
     */
    bool beginRead(size_t nMessages, MemTransaction* result) const {
        if (result == nullptr) return false;
        *result = MemTransaction();
        Counters counters;
        if (!snapshot(&counters)) {
            dropOverrun(counters);
            return false;
        }
        if (nMessages > counters.queued) return false;
        *result = slotsAt(counters.read, nMessages);
        return true;
    }

    /**
     * Consumes nMessages elements that beginRead exposed.
     * @return false when they are no longer queued (after an overrun, which
     *         drops everything queued)
     */
    bool commitRead(size_t nMessages) {
        Counters counters;
        if (!snapshot(&counters)) {
            dropOverrun(counters);
            return false;
        }
        if (nMessages > counters.queued) return false;
        mReadPtr->store(counters.read + nMessages * sizeof(T), std::memory_order_release);
        return true;
    }

    /** @return the queue's descriptor, to send to the other side; null if none was made */
    const Descriptor* getDesc() const { return mDesc.get(); }

    /** @return the event flag word, null when the descriptor has none */
    std::atomic<uint32_t>* getEventFlagWord() const { return mEventFlagWord; }

  private:
    using Counter = std::atomic<uint64_t>;
    static_assert(Counter::is_always_lock_free, "counters in shared memory must be lock-free");
    static_assert(sizeof(Counter) == Descriptor::kCounterSize, "counter layout");

    __attribute__((format(printf, 1, 2))) static void logError(const char* format, ...) {
        va_list args;
        va_start(args, format);
        __android_log_vprint(ANDROID_LOG_ERROR, details::kFmqLogTag, format, args);
        va_end(args);
    }

    // Checks the descriptor copy and maps what it describes; on any failure
    // nothing stays mapped.
    bool attach() {
        if (!descriptorUsable() || !mapRegions()) {
            mReadMap.reset();
            mWriteMap.reset();
            mRingMap.reset();
            mEventFlagMap.reset();
            mReadPtr = mWritePtr = nullptr;
            mRing = nullptr;
            mEventFlagWord = nullptr;
            mQuantumCount = 0;
            return false;
        }
        return true;
    }

    bool descriptorUsable() const {
        const native_handle_t* handle = mDesc->handle();
        if (handle == nullptr || handle->numFds < 1) {
            logError("queue descriptor has no file descriptor");
            return false;
        }
        if (mDesc->countGrantors() <= Descriptor::DATAPTRPOS) {
            logError("queue descriptor has %zu grantors", mDesc->countGrantors());
            return false;
        }
        if (mDesc->getQuantum() != sizeof(T)) {
            logError("queue quantum %zu is not %zu", mDesc->getQuantum(), sizeof(T));
            return false;
        }
        const auto& grantors = mDesc->grantors();
        const GrantorDescriptor& ring = grantors[Descriptor::DATAPTRPOS];
        if (ring.extent == 0 || ring.extent % sizeof(T) != 0 ||
            ring.extent > std::numeric_limits<size_t>::max() / 2 ||
            !details::grantorHolds(ring, sizeof(T), alignof(T)) ||
            !details::grantorHolds(grantors[Descriptor::READPTRPOS], sizeof(Counter),
                                   alignof(Counter)) ||
            !details::grantorHolds(grantors[Descriptor::WRITEPTRPOS], sizeof(Counter),
                                   alignof(Counter)) ||
            (grantors.size() > Descriptor::EVFLAGWORDPOS &&
             !details::grantorHolds(grantors[Descriptor::EVFLAGWORDPOS], sizeof(uint32_t),
                                    alignof(uint32_t)))) {
            logError("queue grantors are malformed");
            return false;
        }
        return details::grantorsInsideSealedMemory(handle, grantors);
    }

    bool mapRegions() {
        const native_handle_t* handle = mDesc->handle();
        const auto& grantors = mDesc->grantors();
        auto mapGrantor = [&](details::MappedRegion& region, size_t index, uint64_t extent) {
            const GrantorDescriptor& grantor = grantors[index];
            return region.map(handle->data[grantor.fdIndex], grantor.offset, extent);
        };
        const GrantorDescriptor& ring = grantors[Descriptor::DATAPTRPOS];
        if (!mapGrantor(mReadMap, Descriptor::READPTRPOS, sizeof(Counter)) ||
            !mapGrantor(mWriteMap, Descriptor::WRITEPTRPOS, sizeof(Counter)) ||
            !mapGrantor(mRingMap, Descriptor::DATAPTRPOS, ring.extent)) {
            logError("queue memory cannot be mapped");
            return false;
        }
        if (grantors.size() > Descriptor::EVFLAGWORDPOS) {
            if (!mapGrantor(mEventFlagMap, Descriptor::EVFLAGWORDPOS, sizeof(uint32_t))) {
                logError("queue event flag word cannot be mapped");
                return false;
            }
            mEventFlagWord = reinterpret_cast<std::atomic<uint32_t>*>(mEventFlagMap.address());
        }
        mReadPtr = reinterpret_cast<Counter*>(mReadMap.address());
        mWritePtr = reinterpret_cast<Counter*>(mWriteMap.address());
        mRing = reinterpret_cast<T*>(mRingMap.address());
        mQuantumCount = static_cast<size_t>(ring.extent / sizeof(T));
        return true;
    }

    // One reading of both counters; the peer may change them at any time, so
    // each operation decides on a single snapshot.
    struct Counters {
        uint64_t read = 0;
        uint64_t write = 0;
        size_t queued = 0;
    };

    // False for an invalid queue and while the writer is more than a ring
    // ahead of the reader (or behind it), which only an overrun or a
    // scribbling peer can cause.
    bool snapshot(Counters* counters) const {
        if (!isValid()) return false;
        counters->write = mWritePtr->load(std::memory_order_acquire);
        counters->read = mReadPtr->load(std::memory_order_acquire);
        const uint64_t bytes = counters->write - counters->read;
        if (bytes > mQuantumCount * sizeof(T)) return false;
        counters->queued = static_cast<size_t>(bytes / sizeof(T));
        return true;
    }

    // Drops everything queued: the reader resumes at the writer.
    void dropOverrun(const Counters& counters) const {
        if (isValid()) mReadPtr->store(counters.write, std::memory_order_release);
    }

    // The nMessages slots from the element that counter points at; the caller
    // has checked that nMessages fits the ring.
    MemTransaction slotsAt(uint64_t counter, size_t nMessages) const {
        const size_t index = static_cast<size_t>((counter / sizeof(T)) % mQuantumCount);
        const size_t first = std::min(nMessages, mQuantumCount - index);
        return MemTransaction(MemRegion(mRing + index, first),
                              MemRegion(first < nMessages ? mRing : nullptr, nMessages - first));
    }

    std::unique_ptr<Descriptor> mDesc;
    details::MappedRegion mReadMap;
    details::MappedRegion mWriteMap;
    details::MappedRegion mRingMap;
    details::MappedRegion mEventFlagMap;
    Counter* mReadPtr = nullptr;
    Counter* mWritePtr = nullptr;
    T* mRing = nullptr;
    std::atomic<uint32_t>* mEventFlagWord = nullptr;
    size_t mQuantumCount = 0;
};

}  // namespace android::hardware

#endif  // FMQ_MESSAGEQUEUE_H
