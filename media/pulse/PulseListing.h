#pragma once
// One listing of the server's cards, sinks, sources (with their levels) and default output:
// what the device grouping needs, asked for in four requests that run side by side.
// Both the blocking client and the process's connection list through it.
// Threads: the mainloop lock is held for Start and Cancel, and the requests' callbacks run
// on the libpulse thread.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/pulse/DeviceGrouping.h"
#include "media/pulse/PulseHolders.h"

namespace media {

// A source's level: the average of its channels' volumes as a fraction of 100 %, and the
// number of channels a change of level sets.
struct SourceVolume {
    uint32_t channels = 0;
    double level = 0.0;
};

struct PulseListing {
    PulseObjects objects;
    std::map<std::string, SourceVolume> volumes;  // by source name; sources whose volume the server gave
    bool failed = false;                          // a part ended with an error
    // Called once when every part is in; it may free the listing.
    std::function<void()> done;
    std::vector<OperationPtr> ops;

    // Sends the four requests. False when the context refused one (it is going down).
    bool Start(pa_context* context);
    bool Finished() const { return m_finished == kParts; }
    // Parts still running are cancelled: none of their callbacks runs afterwards.
    void Cancel();

private:
    static constexpr int kParts = 4;  // cards, sinks, sources, the server's defaults
    int m_finished = 0;

    static void OnCard(pa_context* context, const pa_card_info* info, int eol, void* userdata);
    static void OnSink(pa_context* context, const pa_sink_info* info, int eol, void* userdata);
    static void OnSource(pa_context* context, const pa_source_info* info, int eol, void* userdata);
    static void OnServer(pa_context* context, const pa_server_info* info, void* userdata);
    void PartDone(int eol);
};

// Keeps a watch's listings coming one at a time: a change reported while one is under way
// starts another once it is in, since the one under way may hold half of the change; only
// a listing that nothing overtook is handed on.
// Threads: as PulseListing's (the mainloop lock held, or on the libpulse thread).
class ListingRunner {
public:
    // `finished` gets each listing that nothing overtook (it may hold a failure).
    explicit ListingRunner(std::function<void(const PulseListing&)> finished) : m_finished(std::move(finished)) {}
    ~ListingRunner() { Cancel(); }
    ListingRunner(const ListingRunner&) = delete;
    ListingRunner& operator=(const ListingRunner&) = delete;

    // False when the context refused the requests (it is going down).
    bool Request(pa_context* context);
    // Drops the listing under way, if any: nothing is handed on for it.
    void Cancel();

private:
    void Done();

    std::function<void(const PulseListing&)> m_finished;
    std::unique_ptr<PulseListing> m_running;
    pa_context* m_context = nullptr;
    bool m_overtaken = false;
};

// The kind of server object a change report names, when devices are made of it (a card,
// a sink or a source).
std::optional<PulseFacility> DeviceFacility(pa_subscription_event_type_t event);
// The level the server keeps for a volume, as a fraction of 100 %.
double LevelOf(const pa_cvolume& volume);
// The volume that sets each of `channels` channels to `level`, clamped to 0..1.
pa_cvolume VolumeFor(uint32_t channels, double level);

}  // namespace media
