// The model's connection: a threaded mainloop that lives as long as the model, and a
// context that is replaced whenever the server goes (or another one is named). Everything
// that touches libpulse runs on the loop's thread or holds its lock; the snapshot has a
// lock of its own, taken after the loop's, so that readers never wait for the server.
// The snapshot is rebuilt from a full listing whenever the server reports a card, sink,
// source or its defaults changed (levels included); changes that come while a listing is
// under way start another one once it is in, since it may hold half of them.

#include "media/pulse/SoundServerModel.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "media/pulse/DeviceGrouping.h"
#include "media/pulse/DeviceTracker.h"
#include "media/pulse/PulseHolders.h"
#include "media/pulse/PulseListing.h"

namespace media {

namespace {

// A listing the server refused is asked for again this many times before the model waits
// for the next change report.
constexpr int kListingRetries = 3;

}  // namespace

struct SoundServerModel::Impl {
    // One level change on its way to the server.
    struct LevelRequest {
        Impl* owner = nullptr;
        std::string source;
        LevelCallback done;
        OperationPtr op;
        TimeEventPtr deadline;
        bool applied = false;
        bool finished = false;
    };
    struct Pending {
        int outstanding = 0;
        double level = 0.0;  // the last one asked for
    };

    // The loop's thread, or the loop's lock held.
    ThreadedMainloopPtr loop;
    bool running = false;
    bool targetSet = false;
    std::string target;
    ContextPtr context;
    TimeEventPtr retry;
    ListingRunner refresh{[this](const PulseListing& listing) { FinishRefresh(listing); }};
    int listingFailures = 0;
    DeviceTracker tracker;
    std::list<std::unique_ptr<LevelRequest>> requests;

    // The snapshot. Guarded by snapshotMutex.
    mutable std::mutex snapshotMutex;
    std::condition_variable settledWake;
    std::vector<CaptureDevice> devices;
    std::map<std::string, SourceVolume> volumes;
    std::map<std::string, Pending> pending;
    bool connected = false;
    bool settled = false;  // the first snapshot of the target is in, or its first attempt failed

    // Guarded by watchMutex, which is held while a callback runs.
    std::mutex watchMutex;
    std::map<WatchId, DeviceCallback> watchers;
    WatchId lastWatch = 0;

    pa_mainloop_api* Api() const { return pa_threaded_mainloop_get_api(loop.get()); }
    bool Ready() const { return context && pa_context_get_state(context.get()) == PA_CONTEXT_READY; }

    void StartAttempt();
    void DropContext();
    void Lost();
    void ScheduleRetry();
    void RequestRefresh();
    void FinishRefresh(const PulseListing& listing);
    void Publish(const PulseListing& listing);
    void Deliver(const std::vector<DeviceTracker::Change>& changes);
    void FinishLevel(LevelRequest* request, bool applied);

    static void OnContextState(pa_context* context, void* userdata);
    static void OnEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void* userdata);
    static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* userdata);
    static void OnLevelReply(pa_context* context, int success, void* userdata);
    static void OnLevelState(pa_operation* op, void* userdata);
    static void OnLevelDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* userdata);
};

// --- the connection (loop's thread, or its lock held) ---------------------------

void SoundServerModel::Impl::StartAttempt() {
    retry.reset();
    DropContext();
    ProplistPtr properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "SONOVERT");
    context.reset(pa_context_new_with_proplist(Api(), "SONOVERT", properties.get()));
    if (!context) return Lost();
    pa_context_set_state_callback(context.get(), OnContextState, this);
    // No autospawn: the program uses the server it finds and never starts one.
    if (pa_context_connect(context.get(), target.empty() ? nullptr : target.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) Lost();
}

// Lets the context go without a word: no state change of it reaches the model afterwards.
void SoundServerModel::Impl::DropContext() {
    refresh.Cancel();
    if (!context) return;
    pa_context_set_state_callback(context.get(), nullptr, nullptr);
    pa_context_set_subscribe_callback(context.get(), nullptr, nullptr);
    pa_context_disconnect(context.get());  // cancels the level changes still on their way
    context.reset();
}

void SoundServerModel::Impl::OnContextState(pa_context* c, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (c != self->context.get()) return;
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) {
        self->listingFailures = 0;
        pa_context_set_subscribe_callback(c, OnEvent, self);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SINK |
                                                              PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        OperationPtr(pa_context_subscribe(c, mask, nullptr, nullptr));
        self->RequestRefresh();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        self->Lost();
    }
}

// The server went, or never answered: as far as the program can know, so did every device.
// May run twice for one attempt (a refused connect reports its failure as it returns).
void SoundServerModel::Impl::Lost() {
    refresh.Cancel();
    std::vector<DeviceTracker::Change> gone;
    for (std::string& key : tracker.LoseAll()) gone.emplace_back(std::move(key), false);
    {
        std::lock_guard<std::mutex> guard(snapshotMutex);
        devices.clear();
        volumes.clear();
        connected = false;
        settled = true;
    }
    settledWake.notify_all();
    Deliver(gone);
    ScheduleRetry();
}

void SoundServerModel::Impl::ScheduleRetry() {
    if (retry || !targetSet) return;
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(kRetryMs) * PA_USEC_PER_MSEC);
    retry = TimeEventPtr(Api()->time_new(Api(), &when, OnRetry, this), TimeEventRelease{Api()});
}

void SoundServerModel::Impl::OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    static_cast<Impl*>(userdata)->StartAttempt();
}

// --- the snapshot -----------------------------------------------------------------

// A refusal is the context going down: its state change follows.
void SoundServerModel::Impl::RequestRefresh() {
    if (Ready()) refresh.Request(context.get());
}

void SoundServerModel::Impl::FinishRefresh(const PulseListing& listing) {
    if (listing.failed) {
        // Caught between an object's removal and its report, most likely: ask again.
        if (++listingFailures <= kListingRetries) RequestRefresh();
        return;
    }
    listingFailures = 0;
    Publish(listing);
}

void SoundServerModel::Impl::Publish(const PulseListing& listing) {
    std::vector<DeviceTracker::Change> changes = tracker.Apply(CaptureDeviceOwners(listing.objects));
    {
        std::lock_guard<std::mutex> guard(snapshotMutex);
        devices = GroupCaptureDevices(listing.objects);
        volumes = listing.volumes;
        for (const auto& [source, asked] : pending) {
            auto found = volumes.find(source);
            if (found != volumes.end()) found->second.level = asked.level;
        }
        connected = true;
        settled = true;
    }
    settledWake.notify_all();
    Deliver(changes);
}

void SoundServerModel::Impl::Deliver(const std::vector<DeviceTracker::Change>& changes) {
    if (changes.empty()) return;
    std::lock_guard<std::mutex> guard(watchMutex);
    for (const DeviceTracker::Change& change : changes)
        for (const auto& [id, callback] : watchers) callback(change.first, change.second);
}

void SoundServerModel::Impl::OnEvent(pa_context*, pa_subscription_event_type_t event, uint32_t index, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    // Besides devices, the server's defaults: the default output decides the devices' order.
    const std::optional<PulseFacility> facility = DeviceFacility(event);
    if (!facility && (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    if (facility && (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        if (std::optional<std::string> key = self->tracker.Removed(*facility, index)) {
            {
                std::lock_guard<std::mutex> guard(self->snapshotMutex);
                auto& list = self->devices;
                list.erase(std::remove_if(list.begin(), list.end(), [&](const CaptureDevice& device) { return device.key == *key; }),
                           list.end());
            }
            self->Deliver({{*key, false}});
        }
    }
    self->RequestRefresh();
}

// --- level changes (loop's thread) --------------------------------------------------

void SoundServerModel::Impl::OnLevelReply(pa_context*, int success, void* userdata) {
    static_cast<LevelRequest*>(userdata)->applied = success != 0;
}

void SoundServerModel::Impl::OnLevelState(pa_operation* op, void* userdata) {
    auto* request = static_cast<LevelRequest*>(userdata);
    const pa_operation_state_t state = pa_operation_get_state(op);
    if (state != PA_OPERATION_RUNNING) request->owner->FinishLevel(request, state == PA_OPERATION_DONE && request->applied);
}

void SoundServerModel::Impl::OnLevelDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* request = static_cast<LevelRequest*>(userdata);
    request->owner->FinishLevel(request, false);
}

void SoundServerModel::Impl::FinishLevel(LevelRequest* request, bool applied) {
    if (request->finished) return;
    request->finished = true;
    if (request->op) {
        pa_operation_set_state_callback(request->op.get(), nullptr, nullptr);
        if (pa_operation_get_state(request->op.get()) == PA_OPERATION_RUNNING) pa_operation_cancel(request->op.get());
    }
    {
        std::lock_guard<std::mutex> guard(snapshotMutex);
        auto found = pending.find(request->source);
        if (found != pending.end() && --found->second.outstanding <= 0) pending.erase(found);
    }
    // A level that was not applied: the snapshot shows the server's own again.
    if (!applied) RequestRefresh();
    LevelCallback done = std::move(request->done);
    requests.remove_if([request](const std::unique_ptr<LevelRequest>& r) { return r.get() == request; });
    if (done) done(applied);
}

// --- SoundServerModel -------------------------------------------------------------

SoundServerModel::SoundServerModel() : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.loop.reset(pa_threaded_mainloop_new());
    if (!d.loop) return;
    pa_threaded_mainloop_set_name(d.loop.get(), "sonovert-sound");
    d.running = pa_threaded_mainloop_start(d.loop.get()) >= 0;
}

SoundServerModel::~SoundServerModel() {
    Impl& d = *m_impl;
    if (d.running) {
        {
            MainloopLock lock(d.loop.get());
            d.targetSet = false;  // no retry from here on
            for (auto& request : d.requests) request->done = nullptr;
            d.DropContext();
            d.requests.clear();
            d.retry.reset();
        }
        pa_threaded_mainloop_stop(d.loop.get());
    }
    d.loop.reset();
}

void SoundServerModel::Connect(const std::string& server) {
    Impl& d = *m_impl;
    if (!d.running) return;
    MainloopLock lock(d.loop.get());
    if (d.targetSet && d.target == server) return;
    d.targetSet = true;
    d.target = server;
    d.DropContext();
    d.tracker.Reset();
    {
        std::lock_guard<std::mutex> guard(d.snapshotMutex);
        d.devices.clear();
        d.volumes.clear();
        d.connected = false;
        d.settled = false;
    }
    d.StartAttempt();
}

bool SoundServerModel::WaitForFirstSnapshot(int timeoutMs) {
    Impl& d = *m_impl;
    std::unique_lock<std::mutex> guard(d.snapshotMutex);
    d.settledWake.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&d] { return d.settled; });
    return d.connected;
}

bool SoundServerModel::Connected() const {
    std::lock_guard<std::mutex> guard(m_impl->snapshotMutex);
    return m_impl->connected;
}

std::vector<CaptureDevice> SoundServerModel::Devices() const {
    std::lock_guard<std::mutex> guard(m_impl->snapshotMutex);
    return m_impl->devices;
}

bool SoundServerModel::FindDevice(const std::string& key, CaptureDevice* device) const {
    std::lock_guard<std::mutex> guard(m_impl->snapshotMutex);
    for (const CaptureDevice& d : m_impl->devices)
        if (d.key == key) {
            if (device) *device = d;
            return true;
        }
    return false;
}

bool SoundServerModel::SourceLevel(const std::string& sourceName, double* level) const {
    std::lock_guard<std::mutex> guard(m_impl->snapshotMutex);
    auto found = m_impl->volumes.find(sourceName);
    if (!level || found == m_impl->volumes.end()) return false;
    *level = found->second.level;
    return true;
}

bool SoundServerModel::SetSourceLevel(const std::string& sourceName, double level, LevelCallback done) {
    Impl& d = *m_impl;
    if (!d.running || std::isnan(level)) return false;
    level = std::clamp(level, 0.0, 1.0);
    MainloopLock lock(d.loop.get());
    if (!d.Ready()) return false;
    uint32_t channels = 0;
    {
        std::lock_guard<std::mutex> guard(d.snapshotMutex);
        auto found = d.volumes.find(sourceName);
        if (found == d.volumes.end() || found->second.channels == 0) return false;
        channels = found->second.channels;
    }
    auto request = std::make_unique<Impl::LevelRequest>();
    request->owner = &d;
    request->source = sourceName;
    request->done = std::move(done);
    const pa_cvolume volume = VolumeFor(channels, level);
    request->op.reset(
        pa_context_set_source_volume_by_name(d.context.get(), sourceName.c_str(), &volume, Impl::OnLevelReply, request.get()));
    if (!request->op) return false;
    pa_operation_set_state_callback(request->op.get(), Impl::OnLevelState, request.get());
    request->deadline = TimeEventPtr(pa_context_rttime_new(d.context.get(), pa_rtclock_now() + kLevelDeadlineMs * PA_USEC_PER_MSEC,
                                                           Impl::OnLevelDeadline, request.get()),
                                     TimeEventRelease{d.Api()});
    {
        std::lock_guard<std::mutex> guard(d.snapshotMutex);
        Impl::Pending& asked = d.pending[sourceName];
        ++asked.outstanding;
        asked.level = level;
        d.volumes[sourceName].level = level;
    }
    d.requests.push_back(std::move(request));
    return true;
}

SoundServerModel::WatchId SoundServerModel::Watch(DeviceCallback callback) {
    std::lock_guard<std::mutex> guard(m_impl->watchMutex);
    const WatchId id = ++m_impl->lastWatch;
    m_impl->watchers.emplace(id, std::move(callback));
    return id;
}

void SoundServerModel::Unwatch(WatchId id) {
    std::lock_guard<std::mutex> guard(m_impl->watchMutex);
    m_impl->watchers.erase(id);
}

SoundServerModel& SharedSoundServer() {
    static SoundServerModel* model = new SoundServerModel;
    return *model;
}

SoundServerModel& ConnectSharedSoundServer() {
    SoundServerModel& model = SharedSoundServer();
    const char* server = std::getenv("PULSE_SERVER");
    model.Connect(server ? server : "");
    return model;
}

}  // namespace media
