#include "app/RecordingLine.h"

#include "capture/InputLines.h"
#include "media/pulse/SoundServerModel.h"

namespace {

// The first listing of a server waits this long for the connection's first snapshot.
constexpr int kFirstSnapshotWaitMs = 2000;

}  // namespace

LineSearch FindRecordingLine(const std::string& name, RecordingLine* line, std::vector<std::string>* names) {
    media::SoundServerModel& server = media::ConnectSharedSoundServer();
    server.WaitForFirstSnapshot(kFirstSnapshotWaitMs);
    std::vector<media::CaptureDevice> devices = server.Devices();
    if (devices.empty()) return LineSearch::NoServer;
    LoopbackRank best = kNotLoopback;
    bool found = false;
    for (const media::CaptureDevice& device : devices) {
        for (size_t index = 0; index < device.sources.size(); ++index) {
            const std::string& lineName = device.sources[index].description;
            if (names) names->push_back(lineName);
            // A named line: the first of that name. Otherwise the first line of the best kind.
            LoopbackRank rank = name.empty() ? RankSource(device.sources[index]) : kNotLoopback;
            if (name.empty() ? rank <= best : found || lineName != name) continue;
            best = rank;
            found = true;
            *line = RecordingLine{device, index, lineName};
        }
    }
    return found ? LineSearch::Found : LineSearch::NotFound;
}
