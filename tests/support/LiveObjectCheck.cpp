#include "tests/support/LiveObjectCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/ComBase.h"
#include "platform/MessageLoop.h"

namespace testsupport {
namespace {

// Streaming threads drop their references once their last buffer is through, and the
// program may release through posted messages: both get this long to finish.
constexpr auto kSettleTime = std::chrono::milliseconds(2000);

class LiveObjectCheck final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        const auto deadline = std::chrono::steady_clock::now() + kSettleTime;
        while (media::LiveComObjects() != 0 && std::chrono::steady_clock::now() < deadline) {
            platform::PumpPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const size_t left = media::LiveComObjects();
        if (left != 0) ADD_FAILURE() << left << " media objects are still alive at the end of the test";
    }
};

}  // namespace

void InstallLiveObjectCheck() {
    // Appended after the result printer: end-of-test listeners run last to first, so a
    // failure found here is part of the result the printer reports.
    testing::UnitTest::GetInstance()->listeners().Append(new LiveObjectCheck);
}

}  // namespace testsupport
