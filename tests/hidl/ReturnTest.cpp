// Return<T>: values, transport failures, and the abort on an unchecked failure.
#include <gtest/gtest.h>
#include <hidl/Status.h>

#include <string>

namespace {

using ::android::DEAD_OBJECT;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;

TEST(ReturnTest, CarriesItsValueWithAnOkStatus) {
    // A negative value is still a value: -1 does not make the result a failure.
    Return<int32_t> answer = -1;
    EXPECT_TRUE(answer.isOk());
    EXPECT_EQ(static_cast<int32_t>(answer), -1);
    Return<std::string> text = std::string("text");
    EXPECT_EQ(static_cast<std::string>(text), "text");
    EXPECT_TRUE(Void().isOk());
}

TEST(ReturnTest, CheckedFailureDescribesItself) {
    Return<bool> failed = Status::fromStatusT(DEAD_OBJECT);
    // Calling isOk() also counts as the check; without one, destroying this failure would abort,
    // as the death test below shows.
    EXPECT_FALSE(failed.isOk());
    EXPECT_TRUE(failed.isDeadObject());
    EXPECT_NE(failed.description().find("EX_TRANSACTION_FAILED"), std::string::npos);
    // The fallback is true because a zeroed bool would read false and hide a missing default.
    EXPECT_TRUE(failed.withDefault(true));
}

TEST(ReturnDeathTest, UncheckedFailureAborts) {
    // The object dies at the closing brace with nobody having asked for its status, and that
    // destruction aborts.
    EXPECT_DEATH({ Return<void> failed = Status::fromStatusT(DEAD_OBJECT); }, "not checked");
}

TEST(ReturnDeathTest, ValueOfAFailureAborts) {
    // Here the conversion to int32_t aborts, before the destructor can, hence the different
    // message.
    EXPECT_DEATH(
            {
                Return<int32_t> failed = Status::fromExceptionCode(Status::EX_ILLEGAL_STATE);
                int32_t value = failed;
                (void)value;
            },
            "failed HIDL call");
}

TEST(ReturnTest, MovedFailureIsCheckedOnlyOnce) {
    Return<bool> first = Status::fromStatusT(DEAD_OBJECT);
    // The move also hands over the duty to check, so first can be destroyed unchecked.
    Return<bool> second = std::move(first);
    EXPECT_FALSE(second.isOk());  // checking the survivor is enough
}

}  // namespace
