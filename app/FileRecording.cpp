#include "app/FileRecording.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/RecordedWav.h"
#include "app/RecordingLine.h"
#include "capture/RecordingFaults.h"
#include "media/engine/Playback.h"
#include "media/engine/Recording.h"
#include "media/midi/LoadedSong.h"
#include "media/midi/MidiPlayback.h"

namespace {

// The inode of the file at `path`, 0 when there is none.
unsigned long long InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Why no line could be recorded, in the user's terms.
std::string LineProblem(LineSearch found, const std::string& line) {
    if (found == LineSearch::NotFound && !line.empty()) return "the input line \"" + line + "\" is not there";
    if (found == LineSearch::NotFound) return "no input line records what the sound card plays (name one with --line)";
    return "no sound server (PulseAudio or PipeWire) answers, or it has no output to record";
}

// Why the song that was read cannot be played.
std::string MusicOpenProblem(const media::Fault& fault) {
    std::string why;
    switch (fault.cause) {
    case media::Cause::FileNotFound:
    case media::Cause::FolderNotFound: why = "the file went away"; break;
    case media::Cause::NoSoundServer: why = "no sound server (PulseAudio or PipeWire) answers"; break;
    default: why = "nothing here plays it"; break;
    }
    return "the music cannot be played: " + why + (fault.reason.empty() ? "" : " (" + fault.reason + ")");
}

// The notes the song starts: its note-ons that sound.
uint64_t NotesOf(const media::MidiSong& song) {
    uint64_t notes = 0;
    for (const media::MidiEvent& e : song.Events()) notes += (e.status & 0xF0) == 0x90 && e.data2 > 0;
    return notes;
}

}  // namespace

FileRecording::FileRecording(const Job& job, const RecordingSetup& setup, RenderConsole& console)
    : m_job(job), m_setup(setup), m_console(console) {}

FileRecording::~FileRecording() {
    // The music stops first, so that nothing more sounds; then the recording is let go.
    if (m_music) m_music->Stop();
    if (m_progressShown) m_console.End(m_progressLine);
    m_recording.reset();
    m_music.reset();
}

void FileRecording::Start() {
    m_start = std::chrono::steady_clock::now();
    m_record.input = m_job.midi;
    if (!m_job.problem.empty()) return End(FileStatus::Failed, m_job.problem);
    if (std::string skip = SkipReason(m_job, m_setup.force); !skip.empty()) return End(FileStatus::Skipped, skip);
    if (std::string folder; !MakeOutputFolder(m_job, &folder)) return End(FileStatus::Failed, folder);
    m_previousInode = InodeOf(m_job.output);
    // The song read here is the one the music graph plays: the file is read once.
    std::string reason;
    m_song = media::LoadedSong::Open(m_job.midi, &reason);
    if (!m_song) return End(FileStatus::Failed, reason);
    if (m_song->SoundFont().empty()) return End(FileStatus::Failed, media::ChooseSoundFont().problem);
    RecordingLine line;
    if (LineSearch found = FindRecordingLine(m_setup.line, &line); found != LineSearch::Found)
        return End(FileStatus::Failed, LineProblem(found, m_setup.line));
    m_lineName = line.name;
    if (media::Fault fault = BuildRecording(std::move(line)))
        return End(FileStatus::Failed, "the recording could not be set up" + (fault.reason.empty() ? "" : ": " + fault.reason));
    if (media::Fault fault = BuildMusic()) return End(FileStatus::Failed, MusicOpenProblem(fault));
    m_state = State::Preparing;
    Tick();
}

media::Fault FileRecording::BuildRecording(RecordingLine line) {
    media::RecordingPlan plan;
    plan.device = std::move(line.device);
    plan.line = line.line;
    plan.file = m_job.output;
    plan.overwrite = m_setup.force;
    // The WAV takes its name only when the recording has ended, as --render's files do.
    plan.namedAtEnd = true;
    media::Fault fault;
    m_recording = media::Recording::Create(std::move(plan), &fault);
    if (!m_recording) return fault;
    m_recording->Listen({[this]() { RecordingStopped(); }, [this](const media::Fault& f) { RecordingFailed(f); },
                         [this]() { RecordingDeviceLost(); }});
    return {};
}

media::Fault FileRecording::BuildMusic() {
    media::Fault fault;
    m_music = media::Playback::Open(m_job.midi, &fault);
    if (!m_music) return fault;
    m_music->Listen({[this]() { MusicEnded(); }, [this](const media::Fault& f) { MusicFailed(f); }});
    m_duration = m_music->Duration();
    return {};
}

void FileRecording::Tick() {
    switch (m_state) {
    case State::Idle:
    case State::Done: return;
    case State::Preparing: {
        // A song whose loudness is still being measured would start late and leave that
        // much silence at the start of the file: the recording starts when it can sound.
        if (!m_music->Preparing()) StartRecording();
        return;
    }
    case State::Recording:
    case State::Ending:
        ShowProgress();
        return;
    }
}

void FileRecording::StartRecording() {
    // Run returns at once: the recording is live with its first captured sound, and the
    // music, run now, waits in its graph until then.
    if (m_recording->Run()) {
        m_recording->Stop();
        return End(FileStatus::Failed, "the recording could not start: the sound server may be busy or not running, or " + m_job.output +
                                           " cannot be written (no permission, a missing folder, a name too long)");
    }
    m_state = State::Recording;
    if (media::Fault fault = m_music->Run()) MusicFailed(fault);
}

void FileRecording::StopOnFault(const std::string& reason) {
    if (m_state != State::Recording && m_state != State::Ending) return;
    // The music stops, so that no silence is recorded; the file keeps what it had.
    m_music->Stop();
    m_recording->Stop();
    End(FileStatus::Failed, reason);
}

void FileRecording::RecordingFailed(const media::Fault& fault) { StopOnFault(RecordingFault(fault)); }

void FileRecording::RecordingDeviceLost() {
    StopOnFault("the recording stopped because the device of the input line \"" + m_lineName + "\" went away");
}

void FileRecording::RecordingStopped() {
    if (m_state == State::Ending) Finish();
}

void FileRecording::MusicEnded() {
    if (m_state != State::Recording) return;
    m_music->Stop();
    EndRecording();
}

void FileRecording::MusicFailed(const media::Fault& fault) { StopOnFault(MusicFault(fault)); }

void FileRecording::EndRecording() {
    // The file ends once what was played has come back from the sound card.
    if (m_recording->StopWhenReady(true)) {
        m_state = State::Ending;
        return;
    }
    Finish();
}

void FileRecording::ShowProgress() {
    if (!m_console.Live() || m_duration <= 0) return;
    int64_t position = m_music->Position();
    if (position <= 0) return;
    // The live line counts from the moment the music is heard, not from the recording's
    // start, so that its speed and time left are the music's.
    if (!m_progressShown) {
        m_progressLine = m_console.Begin(m_job.midi, m_song->Song().LengthSeconds());
        m_progressShown = true;
        return;
    }
    m_console.Advance(m_progressLine, std::min(1.0, double(position) / double(m_duration)));
}

bool FileRecording::WavIsOurs() const {
    unsigned long long inode = InodeOf(m_job.output);
    return inode != 0 && inode != m_previousInode;
}

void FileRecording::Finish() {
    if (!WavIsOurs()) return End(FileStatus::Failed, "nothing was recorded");
    End(FileStatus::Converted, {});
}

void FileRecording::End(FileStatus status, const std::string& reason) {
    m_state = State::Done;
    if (m_progressShown) m_console.End(m_progressLine);
    m_progressShown = false;
    m_record.status = status;
    m_record.reason = reason;
    if (status != FileStatus::Skipped && WavIsOurs()) {
        media::RenderFacts& facts = m_record.facts;
        facts.outputs = {m_job.output};
        RecordedWav wav;
        if (ReadRecordedWav(m_job.output, &wav)) {
            facts.frames = wav.frames;
            facts.seconds = wav.Seconds();
            facts.peakDbfs = wav.peakDbfs;
        } else if (status == FileStatus::Converted) {
            m_record.status = FileStatus::Failed;
            m_record.reason = m_job.output + ": the recording cannot be read back";
        }
        if (m_song) facts.notes = NotesOf(m_song->Song());
        // Only the offline synthesiser counts the notes that found every voice in use.
        m_record.stolenNotesCounted = false;
        m_record.trailingSilenceMeasured = false;
        if (status == FileStatus::Failed) m_record.reason += "; " + m_job.output + " keeps what was recorded until then";
    }
    m_record.secondsTaken = SecondsSince(m_start);
}
