#include "tests/support/LiveObjectCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/engine/EngineFront.h"
#include "platform/MessageLoop.h"

namespace testsupport {
namespace {

// The program may let a playback or a recording go from a queued callback: it gets this
// long to run.
constexpr auto kSettleTime = std::chrono::milliseconds(2000);

class LiveObjectCheck final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        const auto deadline = std::chrono::steady_clock::now() + kSettleTime;
        while (media::LiveEngineFronts() != 0 && std::chrono::steady_clock::now() < deadline) {
            platform::PumpPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const size_t left = media::LiveEngineFronts();
        if (left != 0) ADD_FAILURE() << left << " playbacks or recordings are still alive at the end of the test";
    }
};

}  // namespace

void InstallLiveObjectCheck() {
    // Appended after the result printer: end-of-test listeners run last to first, so a
    // failure found here is part of the result the printer reports.
    testing::UnitTest::GetInstance()->listeners().Append(new LiveObjectCheck);
}

}  // namespace testsupport
