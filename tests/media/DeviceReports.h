#pragma once
// What a device watch reported, and when: a callback that records each report, for the
// tests of the sound server client and of the sound server model.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class DeviceReports {
public:
    using Clock = std::chrono::steady_clock;
    struct Report {
        std::string key;
        bool present;
        Clock::time_point at;
    };

    std::function<void(const std::string&, bool)> Callback() {
        return [this](const std::string& key, bool present) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_reports.push_back({key, present, Clock::now()});
            m_changed.notify_all();
        };
    }

    // The time of a report (key, present) at or after `since`, waiting up to `limit`.
    std::optional<Clock::time_point> WaitFor(const std::string& key, bool present, Clock::time_point since,
                                             std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(m_mutex);
        std::optional<Clock::time_point> at;
        m_changed.wait_for(guard, limit, [&] {
            for (const Report& r : m_reports)
                if (r.key == key && r.present == present && r.at >= since) at = r.at;
            return at.has_value();
        });
        return at;
    }

    std::vector<Report> All() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_reports;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};
