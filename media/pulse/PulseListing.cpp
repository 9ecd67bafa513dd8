/*
 * Gathers one picture of the server through four libpulse introspection requests sent together.
 * Each callback appends one entry per object and, when its part ends, calls PartDone; PartDone
 * calls done once all four parts are in. ListingRunner keeps at most one listing running: a
 * Request made while one runs only marks it overtaken. When that listing completes, it is dropped
 * and a fresh one is started in its place.
 */
#include "media/pulse/PulseListing.h"

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// GStreamer's names for the raw formats; A-law and mu-law are not raw audio there.
std::string GstFormat(pa_sample_format_t format) {
    switch (format) {
    case PA_SAMPLE_U8: return "U8";
    case PA_SAMPLE_S16LE: return "S16LE";
    case PA_SAMPLE_S16BE: return "S16BE";
    case PA_SAMPLE_FLOAT32LE: return "F32LE";
    case PA_SAMPLE_FLOAT32BE: return "F32BE";
    case PA_SAMPLE_S32LE: return "S32LE";
    case PA_SAMPLE_S32BE: return "S32BE";
    case PA_SAMPLE_S24LE: return "S24LE";
    case PA_SAMPLE_S24BE: return "S24BE";
    case PA_SAMPLE_S24_32LE: return "S24_32LE";
    case PA_SAMPLE_S24_32BE: return "S24_32BE";
    // Any other format leaves the source's format empty.
    default: return {};
    }
}

std::string Text(const char* text) { return text ? text : ""; }

// The server's description field (what `pactl list` shows), else the "device.description"
// property. Under PipeWire a monitor's property is its sink's own description ("Speakers")
// while the field says "Monitor of Speakers"; a card has only the property.
std::string Description(const char* field, const pa_proplist* properties) {
    // A non-empty field wins; a card passes none, so it always takes the property.
    if (field && *field) return field;
    const char* value = properties ? pa_proplist_gets(properties, PA_PROP_DEVICE_DESCRIPTION) : nullptr;
    return Text(value);
}

}  // namespace

std::optional<PulseFacility> DeviceFacility(pa_subscription_event_type_t event) {
    // Only the facility bits count, so a new, change or remove report on a sink each gives Sink.
    switch (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_CARD: return PulseFacility::Card;
    case PA_SUBSCRIPTION_EVENT_SINK: return PulseFacility::Sink;
    case PA_SUBSCRIPTION_EVENT_SOURCE: return PulseFacility::Source;
    default: return std::nullopt;
    }
}

// With PA_VOLUME_NORM at 65536, channels at 65536 and 32768 average 49152, which gives 0.75.
double LevelOf(const pa_cvolume& volume) { return static_cast<double>(pa_cvolume_avg(&volume)) / PA_VOLUME_NORM; }

pa_cvolume VolumeFor(uint32_t channels, double level) {
    pa_cvolume volume;
    // The level is clamped before scaling, then rounded: 0.5 gives 32768 on each channel, and 1.5
    // gives PA_VOLUME_NORM.
    pa_cvolume_set(&volume, channels, static_cast<pa_volume_t>(std::lround(std::clamp(level, 0.0, 1.0) * PA_VOLUME_NORM)));
    return volume;
}

bool PulseListing::Start(pa_context* context) {
    ops.emplace_back(pa_context_get_card_info_list(context, OnCard, this));
    ops.emplace_back(pa_context_get_sink_info_list(context, OnSink, this));
    ops.emplace_back(pa_context_get_source_info_list(context, OnSource, this));
    ops.emplace_back(pa_context_get_server_info(context, OnServer, this));
    // A null request is still stored; its part never finishes, so done never runs and the caller
    // must cancel the rest.
    return std::all_of(ops.begin(), ops.end(), [](const OperationPtr& op) { return op != nullptr; });
}

void PulseListing::Cancel() {
    for (OperationPtr& op : ops)
        if (op && pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) pa_operation_cancel(op.get());
}

void PulseListing::OnCard(pa_context*, const pa_card_info* info, int eol, void* userdata) {
    auto* listing = static_cast<PulseListing*>(userdata);
    if (!info) return listing->PartDone(eol);
    listing->objects.cards.push_back({info->index, Text(info->name), Description(nullptr, info->proplist)});
}

void PulseListing::OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* listing = static_cast<PulseListing*>(userdata);
    if (!info) return listing->PartDone(eol);
    listing->objects.sinks.push_back(
        {info->index, Text(info->name), Description(info->description, info->proplist), info->card, info->monitor_source});
}

void PulseListing::OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* listing = static_cast<PulseListing*>(userdata);
    if (!info) return listing->PartDone(eol);
    listing->objects.sources.push_back({info->index, Text(info->name), Description(info->description, info->proplist), info->card,
                                        info->monitor_of_sink != PA_INVALID_INDEX, GstFormat(info->sample_spec.format),
                                        info->sample_spec.rate, info->sample_spec.channels});
    // Only named sources with a valid volume get a level; the channel count kept here is what a
    // later VolumeFor sets.
    if (info->name && pa_cvolume_valid(&info->volume)) listing->volumes[info->name] = {info->volume.channels, LevelOf(info->volume)};
}

void PulseListing::OnServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* listing = static_cast<PulseListing*>(userdata);
    if (info) listing->objects.defaultSink = Text(info->default_sink_name);
    // Server info has no end marker, so a missing reply counts as a failed part.
    listing->PartDone(info ? 1 : -1);
}

// The last thing a part's callback does: `done` may free the listing.
void PulseListing::PartDone(int eol) {
    if (eol < 0) failed = true;
    if (++m_finished == kParts && done) {
        // Copied first, since the call may free the listing and with it the function being run.
        std::function<void()> call = done;
        call();
    }
}

bool ListingRunner::Request(pa_context* context) {
    if (m_running) {
        // No second listing runs at once; Done starts a fresh one when this one is in.
        m_overtaken = true;
        return true;
    }
    m_overtaken = false;
    m_context = context;
    m_running = std::make_unique<PulseListing>();
    m_running->done = [this] { Done(); };
    if (m_running->Start(context)) return true;
    // Cancels any part already sent and frees the listing, so done never fires for it.
    Cancel();
    return false;
}

void ListingRunner::Cancel() {
    if (m_running) m_running->Cancel();
    m_running.reset();
    m_overtaken = false;
}

void ListingRunner::Done() {
    // Taken out first so Request can start afresh; the finished listing lives until this returns.
    std::unique_ptr<PulseListing> done = std::move(m_running);
    if (m_overtaken) {
        Request(m_context);  // a refusal here is the context going down: its state change follows
        return;
    }
    m_finished(*done);
}

}  // namespace media
