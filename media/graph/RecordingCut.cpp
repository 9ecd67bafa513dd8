/*
 * Cuts a captured audio stream down to the frames between the music's time zero and the end of its
 * sound, and hands them to an app source. Take, on the streaming thread, reads the format from the
 * first sample's caps, queues each sample with the index of its first captured frame, tightens the
 * estimate of when frame 0 was played, then calls Decide and Release. Decide, or DecideByEar for
 * music played by ear, fills the start and end frames of m_figures from the clocks, from a search
 * for the first loud frame, or from fallbacks. Release then pushes the queued frames between those
 * edges, trimming partial samples in Push. Every public method takes m_lock, and the private
 * helpers run under it.
 */
#include "media/graph/RecordingCut.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/midi/MidiSource.h"

namespace media {
namespace {

// How far the music's first sound is looked for either side of where the clocks put it.
constexpr double kSoundWindowSeconds = 0.5;

using SampleKind = RecordingCut::SampleKind;

// True when a sample of the frame at `data` reaches the level the MIDI source calls sound.
bool Loud(const guint8* data, SampleKind kind, int channels) {
    // One loud channel makes the frame loud. The 16-bit level is scaled to each format: shifted
    // left 16 bits for S32, and divided by 32768 for F32, so the same loudness is asked of each.
    for (int c = 0; c < channels; ++c) {
        switch (kind) {
        case SampleKind::S16: {
            int16_t v;
            std::memcpy(&v, data + 2 * c, 2);
            if (std::abs(int(GINT16_FROM_LE(v))) >= kMidiSoundLevel) return true;
            break;
        }
        case SampleKind::S32: {
            int32_t v;
            std::memcpy(&v, data + 4 * c, 4);
            if (std::llabs(int64_t(GINT32_FROM_LE(v))) >= int64_t(kMidiSoundLevel) << 16) return true;
            break;
        }
        case SampleKind::F32: {
            float v;
            std::memcpy(&v, data + 4 * c, 4);
            if (std::fabs(v) >= float(kMidiSoundLevel) / 32768.0f) return true;
            break;
        }
        case SampleKind::Other: return false;
        }
    }
    return false;
}

// True when a sample of the frame at `data` is above -90 dBFS, where sound has died away.
bool AboveFloor(const guint8* data, SampleKind kind, int channels) {
    // 10^(-90/20); samples are first scaled to a fraction of full scale (S16 by 32768, S32 by
    // 2^31).
    constexpr double kFloor = 3.1623e-5;  // -90 dBFS
    for (int c = 0; c < channels; ++c) {
        double v = 0;
        switch (kind) {
        case SampleKind::S16: {
            int16_t x;
            std::memcpy(&x, data + 2 * c, 2);
            v = GINT16_FROM_LE(x) / 32768.0;
            break;
        }
        case SampleKind::S32: {
            int32_t x;
            std::memcpy(&x, data + 4 * c, 4);
            v = GINT32_FROM_LE(x) / 2147483648.0;
            break;
        }
        case SampleKind::F32: {
            float x;
            std::memcpy(&x, data + 4 * c, 4);
            v = x;
            break;
        }
        case SampleKind::Other: return true;
        }
        if (std::fabs(v) >= kFloor) return true;
    }
    return false;
}

// Whole frames only; with no buffer or an unknown frame size it returns 0, so callers' loops do
// nothing.
int64_t FramesOf(GstSample* sample, int bytesPerFrame) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    return buffer && bytesPerFrame > 0 ? int64_t(gst_buffer_get_size(buffer)) / bytesPerFrame : 0;
}

}  // namespace

RecordingCut::~RecordingCut() {
    // Take may still run on the streaming thread, so the teardown is done under the lock.
    std::lock_guard<std::mutex> lock(m_lock);
    Clear();
}

// Callers hold m_lock. Drops the reference on every held sample and the one Begin took on the
// writer.
void RecordingCut::Clear() {
    for (Held& h : m_held) gst_sample_unref(h.sample);
    m_held.clear();
    if (m_writer) gst_object_unref(m_writer);
    m_writer = nullptr;
}

void RecordingCut::Begin(GstElement* writer, const std::string& monitorOf, int64_t beganUs) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Resetting m_format makes the next Take read the caps again, since a new recording may have a
    // different format.
    Clear();
    m_writer = writer ? GST_ELEMENT(gst_object_ref(writer)) : nullptr;
    m_monitorOf = monitorOf;
    m_beganUs = beganUs;
    m_haveMusic = false;
    m_music = gate::Music();
    m_noMusic = false;
    m_format = Format();
    m_captured = 0;
    m_originUs = 0;
    m_figures = Figures();
    m_written = 0;
    m_reached = false;
    m_searchedUntil = 0;
    m_lastLoud = -1;
    m_holdFrom = -1;
    m_noSoundBack = false;
    m_heardOut = 0;
}

void RecordingCut::SetMusic(const gate::Music& music) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the music started for this recording counts; a stopped player says rate 0.
    if (music.rate <= 0 || music.startedUs < m_beganUs) return;
    // Once music is set, only updates of that same run (same startedUs) are taken; a later start
    // of the player is ignored.
    if (m_haveMusic && music.startedUs != m_music.startedUs) return;
    m_haveMusic = true;
    m_music = music;
    Decide();
}

void RecordingCut::EndWithoutMusic() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Only decides. Nothing is released here, so the frames this frees go out on the next Take or
    // on Close.
    m_noMusic = true;
    Decide();
}

bool RecordingCut::HasEnd() const {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_format.rate > 0 && m_format.bytesPerFrame <= 0) return false;  // written as it comes
    return m_noMusic || m_figures.endFrame >= 0;
}

bool RecordingCut::NoMusic() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_noMusic;
}

bool RecordingCut::NoSoundBack() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_noSoundBack;
}

bool RecordingCut::ByEar() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_haveMusic && m_music.byEar;
}

int64_t RecordingCut::HeardOutMusic() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_heardOut;
}

bool RecordingCut::Reached() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reached;
}

RecordingCut::Figures RecordingCut::Now() const {
    std::lock_guard<std::mutex> lock(m_lock);
    Figures figures = m_figures;
    figures.captured = m_captured;
    figures.rate = m_format.rate;
    return figures;
}

int64_t RecordingCut::ToCaptured(int64_t musicFrames) const {
    // Scales by the ratio of the two rates, e.g. 44100 music frames at a 48000 Hz capture give
    // 48000. The value is unchanged while either rate is unknown.
    if (m_music.rate <= 0 || m_format.rate <= 0) return musicFrames;
    return std::llround(double(musicFrames) * m_format.rate / m_music.rate);
}

bool RecordingCut::Take(GstSample* sample, int64_t arrivalUs) {
    std::lock_guard<std::mutex> lock(m_lock);
    // After the end is written, every sample is dropped and true is returned. The sample is not
    // kept, so the caller keeps its reference.
    if (!m_writer || m_reached) return m_reached;
    // An unknown format name leaves a width of 0, so bytesPerFrame is 0 and the stream takes the
    // write-whole path below. A missing rate leaves 0, so the caps are read again on the next
    // sample.
    if (m_format.rate == 0) {
        const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        const char* format = s ? gst_structure_get_string(s, "format") : nullptr;
        Format f;
        if (s) gst_structure_get_int(s, "rate", &f.rate);
        if (s) gst_structure_get_int(s, "channels", &f.channels);
        std::string name = format ? format : "";
        int width = 0;
        if (name == "S16LE") f.kind = SampleKind::S16, width = 2;
        if (name == "S32LE") f.kind = SampleKind::S32, width = 4;
        if (name == "F32LE") f.kind = SampleKind::F32, width = 4;
        f.bytesPerFrame = width * f.channels;
        m_format = f;
    }
    int64_t frames = FramesOf(sample, m_format.bytesPerFrame);
    if (m_format.rate <= 0 || m_format.bytesPerFrame <= 0) {
        // A format whose frames cannot be counted is written whole, from its first frame.
        gst_app_src_push_sample(GST_APP_SRC(m_writer), sample);
        return false;
    }
    // The held entry takes its own reference. m_captured is still this sample's first frame index
    // here, which is why NoteLoudness runs before the count grows.
    m_held.push_back(Held{m_captured, gst_sample_ref(sample)});
    if (m_haveMusic && m_music.byEar) NoteLoudness(sample, m_captured);
    m_captured += frames;
    // The last captured frame was played no later than its arrival: the earliest arrival
    // for its count bounds when frame 0 was played.
    int64_t origin = arrivalUs - m_captured * 1000000 / m_format.rate;
    // E.g. 4800 frames captured at 48000 Hz, arriving at T, give T-100000 us. The smallest value
    // seen is kept, because a late arrival only makes the origin seem later.
    if (m_originUs == 0 || origin < m_originUs) m_originUs = origin;
    Decide();
    Release();
    return m_reached;
}

void RecordingCut::TakeZeroAsFarAsKnown() {
    // Once set, the start never changes. Clock zero is preferred, and frame 0 is used when the
    // clocks give nothing.
    if (m_figures.startFrame >= 0) return;
    if (m_figures.clockZero >= 0) {
        m_figures.startFrame = m_figures.clockZero;
        m_figures.zero = Zero::ByClock;
    } else {
        m_figures.startFrame = 0;
        m_figures.zero = Zero::FromFirstFrame;
    }
}

void RecordingCut::UpdateClockZero() {
    // E.g. a music zero 250000 us after the origin, at 48000 Hz, gives frame 12000. It is
    // recomputed on each call, so a tighter origin moves it.
    if (m_haveMusic && m_music.zeroUs > 0 && m_originUs != 0)
        m_figures.clockZero = std::max<int64_t>(0, std::llround(double(m_music.zeroUs - m_originUs) * m_format.rate / 1e6));
}

void RecordingCut::TakeZeroWhenOverdue(bool musicOver) {
    // True when more than kMaxHeldSeconds of frames lie past the first held one, e.g. 2880000
    // frames at 48000 Hz.
    bool heldTooLong = m_captured > std::llround(kMaxHeldSeconds * m_format.rate) + (m_held.empty() ? 0 : m_held.front().first);
    if (m_figures.startFrame < 0 && (m_noMusic || musicOver || heldTooLong)) TakeZeroAsFarAsKnown();
}

void RecordingCut::NoteLoudness(GstSample* sample, int64_t first) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    // The scan runs backwards and stops at the first frame above the floor, so only the latest
    // loud frame counts. A sample that is quiet throughout leaves m_lastLoud as it was.
    for (int64_t i = FramesOf(sample, m_format.bytesPerFrame) - 1; i >= 0; --i)
        if (AboveFloor(map.data + i * m_format.bytesPerFrame, m_format.kind, m_format.channels)) {
            m_lastLoud = first + i;
            break;
        }
    gst_buffer_unmap(buffer, &map);
}

void RecordingCut::DecideByEar() {
    const int64_t rate = m_format.rate;
    if (m_figures.startFrame < 0 && m_music.zeroUs > 0 && m_originUs != 0) {
        UpdateClockZero();
        // The sound cannot come back before the first note went out; the clocks' error
        // is far below this margin.
        int64_t lead = m_music.soundFrame >= 0 ? ToCaptured(m_music.soundFrame - m_music.startFrame) : 0;
        // The search begins 0.1 s before the expected first sound and resumes at m_searchedUntil,
        // so each frame is looked at once across calls. E.g. a clock zero of 12000, a lead of
        // 24000 and a rate of 48000 give 31200.
        int64_t from = std::max({int64_t(0), m_figures.clockZero + lead - rate / 10, m_searchedUntil});
        int64_t found = m_format.kind == SampleKind::Other ? -1 : FindSound(from, m_captured);
        m_searchedUntil = std::max(from, m_captured);
        if (found >= 0) {
            // Subtracting the lead keeps the song's own silence before its first note in the file.
            m_figures.startFrame = std::max<int64_t>(0, found - lead);
            m_figures.zero = Zero::ByEar;
        } else if (m_music.soundFrame >= 0 && m_captured > m_figures.clockZero + lead + std::llround(kNoSoundSeconds * rate)) {
            m_noSoundBack = true;
            TakeZeroAsFarAsKnown();
        }
    }
    // The music counts as over when it ended with no note to listen for.
    TakeZeroWhenOverdue(m_music.endFrame >= 0 && m_music.soundFrame < 0);
    if (m_figures.startFrame < 0 || m_figures.endFrame >= 0 || m_music.endFrame < 0) return;
    // The captured frame matching the music's last event. m_holdFrom makes Release keep back
    // anything after it until the end is known.
    int64_t last = m_figures.startFrame + ToCaptured(m_music.endFrame - m_music.startFrame);
    m_holdFrom = last;
    // The end is no earlier than the last event, after the last loud frame, and never before
    // frames already written. E.g. last 480000, m_lastLoud 500000 and m_written 490000 give
    // 500001; at 48000 Hz the end is set once 548001 frames are captured. Otherwise the tail is
    // cut at 10 s.
    int64_t quietFrom = std::max({last, m_lastLoud + 1, m_written});
    if (m_captured >= quietFrom + std::llround(kQuietSeconds * rate))
        m_figures.endFrame = quietFrom;
    else if (m_captured >= last + std::llround(kLongestTailSeconds * rate))
        m_figures.endFrame = std::max<int64_t>(last + std::llround(kLongestTailSeconds * rate), m_written);
    // Set only on the call that fixes the end. HeardOutMusic then reports this run's start.
    if (m_figures.endFrame >= 0) m_heardOut = m_music.startedUs;
}

void RecordingCut::Decide() {
    if (m_format.rate <= 0 || m_format.bytesPerFrame <= 0) return;
    if (m_haveMusic && m_music.byEar) {
        DecideByEar();
        return;
    }
    if (m_figures.startFrame < 0) {
        UpdateClockZero();
        // The sound is searched only on the monitor of the sink the music plays on, and only in a
        // readable format.
        bool bySound = !m_monitorOf.empty() && m_haveMusic && m_music.sink == m_monitorOf && m_format.kind != SampleKind::Other;
        int64_t window = std::llround(kSoundWindowSeconds * m_format.rate);
        // The first sound is looked for within 0.5 s either side of where the clocks put it, e.g.
        // 24000 frames each way at 48000 Hz.
        if (bySound && m_figures.clockZero >= 0 && m_music.soundFrame >= 0) {
            int64_t lead = ToCaptured(m_music.soundFrame - m_music.startFrame);
            int64_t expected = m_figures.clockZero + lead;
            int64_t until = expected + window;
            int64_t found = FindSound(std::max<int64_t>(0, expected - window), std::min(until, m_captured));
            if (found >= 0) {
                m_figures.startFrame = std::max<int64_t>(0, found - lead);
                m_figures.zero = Zero::BySound;
            } else if (m_captured >= until) {
                TakeZeroAsFarAsKnown();
            }
        } else if (!bySound && m_figures.clockZero >= 0) {
            TakeZeroAsFarAsKnown();
        }
        TakeZeroWhenOverdue(m_haveMusic && m_music.endFrame >= 0 && (m_music.soundFrame < 0 || !bySound));
    }
    if (m_figures.startFrame >= 0 && m_figures.endFrame < 0 && m_haveMusic && m_music.endFrame >= 0) {
        // E.g. 441000 music frames (10 s at 44100 Hz) give 480000 captured frames at 48000 Hz,
        // counted from the start.
        m_figures.endFrame = m_figures.startFrame + ToCaptured(m_music.endFrame - m_music.startFrame);
        // Music stopped by a fault may say it was heard less far than it was (its stream
        // went with the device): what came back until then is kept all the same.
        if (m_music.stopped) m_figures.endFrame = std::max(m_figures.endFrame, m_captured);
    }
}

// Only frames still held can be searched; released ones are gone. Samples wholly before `from` are
// skipped, the scan stops at `until`, and a buffer that fails to map is passed over.
int64_t RecordingCut::FindSound(int64_t from, int64_t until) const {
    for (const Held& h : m_held) {
        int64_t frames = FramesOf(h.sample, m_format.bytesPerFrame);
        if (h.first + frames <= from) continue;
        if (h.first >= until) break;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(h.sample);
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) continue;
        int64_t found = -1;
        for (int64_t i = std::max<int64_t>(0, from - h.first); i < frames && h.first + i < until; ++i) {
            if (Loud(map.data + i * m_format.bytesPerFrame, m_format.kind, m_format.channels)) {
                found = h.first + i;
                break;
            }
        }
        gst_buffer_unmap(buffer, &map);
        if (found >= 0) return found;
    }
    return -1;
}

void RecordingCut::Push(GstSample* sample, int64_t from, int64_t until) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    int64_t frames = FramesOf(sample, m_format.bytesPerFrame);
    // `from` and `until` are frame offsets within the sample. A range covering the whole sample
    // pushes it as it is; otherwise the byte region is copied into a new sample with the same caps
    // and segment.
    if (from <= 0 && until >= frames) {
        gst_app_src_push_sample(GST_APP_SRC(m_writer), sample);
        return;
    }
    GstBuffer* part = gst_buffer_copy_region(buffer, GstBufferCopyFlags(GST_BUFFER_COPY_METADATA | GST_BUFFER_COPY_MEMORY),
                                             gsize(from * m_format.bytesPerFrame), gsize((until - from) * m_format.bytesPerFrame));
    GstSample* cut = gst_sample_new(part, gst_sample_get_caps(sample), gst_sample_get_segment(sample), nullptr);
    gst_buffer_unref(part);
    gst_app_src_push_sample(GST_APP_SRC(m_writer), cut);
    gst_sample_unref(cut);
}

void RecordingCut::Release() {
    if (m_figures.startFrame < 0 || !m_writer) return;
    const int64_t end = m_figures.endFrame >= 0 ? m_figures.endFrame : INT64_MAX;
    // Until the end is known, what came after the last event waits: it may lie past it.
    const int64_t hold = m_figures.endFrame < 0 && m_holdFrom >= 0 ? m_holdFrom : INT64_MAX;
    while (!m_held.empty() && !m_reached) {
        Held h = m_held.front();
        int64_t frames = FramesOf(h.sample, m_format.bytesPerFrame);
        if (h.first + frames > hold) break;
        // Frames before the start are dropped. Each sample is popped and unreffed whether or not
        // any of it was pushed.
        int64_t from = std::max({h.first, m_figures.startFrame, m_written});
        int64_t until = std::min(h.first + frames, end);
        if (until > from) {
            Push(h.sample, from - h.first, until - h.first);
            m_written = until;
        }
        // A sample reaching the end marks the recording as reached, which stops the loop.
        if (h.first + frames >= end) m_reached = true;
        m_held.pop_front();
        gst_sample_unref(h.sample);
    }
    // An end learnt after its frames went by: the file is already complete.
    if (m_written >= end) m_reached = true;
    // Once reached, the held samples and the writer are dropped, and every later Take returns true
    // at once.
    if (m_reached) Clear();
}

void RecordingCut::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_writer) return;
    if (!m_reached) {
        // Forces a start and lifts the hold, so everything held goes out up to any known end.
        TakeZeroAsFarAsKnown();
        m_holdFrom = -1;
        Release();
    }
    Clear();
}

}  // namespace media
