// The grouping rule described in DeviceGrouping.h.

#include "media/pulse/DeviceGrouping.h"

#include <algorithm>
#include <map>
#include <utility>

namespace media {

namespace {

// Gives pointers into `entries` in ascending index order, valid only while that vector is alive
// and unchanged; the stable sort keeps entries with the same index in their given order.
template <class Entry>
std::vector<const Entry*> ByIndex(const std::vector<Entry>& entries) {
    std::vector<const Entry*> sorted;
    for (const Entry& entry : entries) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->index < b->index; });
    return sorted;
}

template <class Entry>
std::string Described(const Entry& entry) {
    // Falls back to the server name when no description is given.
    return entry.description.empty() ? entry.name : entry.description;
}

// `monitored` is the sink whose monitor the source is, or null.
CaptureSource ToCaptureSource(const PulseSourceEntry& source, const PulseSinkEntry* monitored, const std::string& defaultSink) {
    CaptureSource pin;
    pin.name = source.name;
    pin.description = Described(source);
    pin.isMonitor = source.isMonitor;
    // monitorOf and monitorsDefault are filled only when the sink being monitored was found; an
    // empty default sink name matches no sink.
    if (source.isMonitor && monitored) {
        pin.monitorOf = monitored->name;
        pin.monitorsDefault = !defaultSink.empty() && monitored->name == defaultSink;
    }
    pin.format = source.format;
    pin.rate = source.rate;
    pin.channels = source.channels;
    return pin;
}

struct Grouped {
    std::vector<CaptureDevice> devices;
    std::vector<DeviceOwner> owners;
};

// Builds devices in three passes (cards, then sinks without a card, then non-monitor sources
// without a card) and keeps `owners` parallel to `devices`, one entry each in the same order.
Grouped Group(const PulseObjects& objects) {
    const auto cards = ByIndex(objects.cards);
    const auto sinks = ByIndex(objects.sinks);
    const auto sources = ByIndex(objects.sources);

    std::map<uint32_t, const PulseSourceEntry*> sourceAt;
    for (const PulseSourceEntry* source : sources) sourceAt.emplace(source->index, source);
    std::map<uint32_t, const PulseSinkEntry*> monitoredBy;  // monitor source index -> its sink
    // When two sinks name the same monitor source, emplace keeps the one with the lower index.
    for (const PulseSinkEntry* sink : sinks) monitoredBy.emplace(sink->monitorSource, sink);
    auto pinOf = [&](const PulseSourceEntry& source) {
        auto sink = monitoredBy.find(source.index);
        return ToCaptureSource(source, sink == monitoredBy.end() ? nullptr : sink->second, objects.defaultSink);
    };

    Grouped grouped;
    auto add = [&grouped](PulseFacility facility, uint32_t index, std::string key, std::string friendlyName,
                          std::vector<CaptureSource> pins) {
        grouped.owners.push_back({facility, index, key});
        grouped.devices.push_back({std::move(key), std::move(friendlyName), std::move(pins)});
    };
    auto monitorOf = [&](const PulseSinkEntry& sink, std::vector<CaptureSource>& pins) {
        auto found = sourceAt.find(sink.monitorSource);
        // A sink whose monitor source is not listed adds no pin.
        if (found != sourceAt.end()) pins.push_back(pinOf(*found->second));
    };

    // A card with no sinks or inputs still becomes a device, with no sources.
    for (const PulseCardEntry* card : cards) {
        std::vector<CaptureSource> pins;
        for (const PulseSinkEntry* sink : sinks)
            if (sink->card == card->index) monitorOf(*sink, pins);
        for (const PulseSourceEntry* source : sources)
            if (source->card == card->index && !source->isMonitor) pins.push_back(pinOf(*source));
        add(PulseFacility::Card, card->index, "card:" + card->name, Described(*card), std::move(pins));
    }
    for (const PulseSinkEntry* sink : sinks) {
        if (sink->card != kNoPulseIndex) continue;
        std::vector<CaptureSource> pins;
        monitorOf(*sink, pins);
        add(PulseFacility::Sink, sink->index, "sink:" + sink->name, Described(*sink), std::move(pins));
    }
    // Monitor sources never become devices of their own; each shows up only among the pins of a
    // sink that names it as its monitor.
    for (const PulseSourceEntry* source : sources) {
        if (source->card != kNoPulseIndex || source->isMonitor) continue;
        add(PulseFacility::Source, source->index, "source:" + source->name, Described(*source), {pinOf(*source)});
    }
    // The device the default output's monitor belongs to goes first.
    for (size_t i = 0; i < grouped.devices.size(); ++i) {
        const auto& pins = grouped.devices[i].sources;
        if (std::none_of(pins.begin(), pins.end(), [](const CaptureSource& pin) { return pin.monitorsDefault; })) continue;
        // Rotating the range up to i + 1 moves device i to the front and shifts the rest back one
        // in order, e.g. A, B, C with the default monitor in C gives C, A, B; owners get the same
        // rotation to stay aligned, and only the first match moves.
        std::rotate(grouped.devices.begin(), grouped.devices.begin() + i, grouped.devices.begin() + i + 1);
        std::rotate(grouped.owners.begin(), grouped.owners.begin() + i, grouped.owners.begin() + i + 1);
        break;
    }
    return grouped;
}

}  // namespace

// Each call regroups from scratch; the same objects give the same order, so entry i here matches
// entry i of CaptureDeviceOwners.
std::vector<CaptureDevice> GroupCaptureDevices(const PulseObjects& objects) { return Group(objects).devices; }

std::vector<DeviceOwner> CaptureDeviceOwners(const PulseObjects& objects) { return Group(objects).owners; }

}  // namespace media
