#include "app/FileRecording.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/RecordedWav.h"
#include "app/RecordingLine.h"
#include "capture/RecordingFaults.h"
#include "media/midi/LoadedSong.h"
#include "media/midi/MidiPlayback.h"
#include "platform/Unicode.h"

namespace {

constexpr DWORD kContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// The inode of the file at `path`, 0 when there is none.
unsigned long long InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Code(HRESULT hr) {
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Why no line could be recorded, in the user's terms.
std::string LineProblem(HRESULT hr, const std::string& line) {
    if (hr == VFW_E_NOT_FOUND && !line.empty()) return "the input line \"" + line + "\" is not there";
    if (hr == VFW_E_NOT_FOUND) return "no input line records what the sound card plays (name one with --line)";
    return "no sound server (PulseAudio or PipeWire) answers, or it has no output to record";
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
    if (m_musicControl) m_musicControl->Stop();
    if (m_progressShown) m_console.End(m_progressLine);
    m_recordingEvents.Reset();
    m_recordingControl.Reset();
    m_recording.Reset();
    m_musicSeeking.Reset();
    m_musicEvents.Reset();
    m_musicControl.Reset();
    m_music.Reset();
}

void FileRecording::Start() {
    m_start = std::chrono::steady_clock::now();
    m_record.input = m_job.midi;
    if (std::string skip = SkipReason(m_job, m_setup.force); !skip.empty()) return End(FileStatus::Skipped, skip);
    m_previousInode = InodeOf(m_job.output);
    // The song read here is the one the music graph plays: the file is read once.
    std::string reason;
    m_song = media::LoadedSong::Open(m_job.midi, &reason);
    if (!m_song) return End(FileStatus::Failed, reason);
    if (m_song->SoundFont().empty()) return End(FileStatus::Failed, media::ChooseSoundFont().problem);
    RecordingLine line;
    HRESULT hr = FindRecordingLine(m_setup.line, &line);
    if (FAILED(hr)) return End(FileStatus::Failed, LineProblem(hr, m_setup.line));
    m_lineName = line.name;
    if (FAILED(hr = BuildRecording(line))) return End(FileStatus::Failed, "the recording could not be set up (" + Code(hr) + ")");
    if (FAILED(hr = BuildMusic())) return End(FileStatus::Failed, "the music cannot be played (" + Code(hr) + ")");
    m_state = State::Preparing;
    Tick();
}

HRESULT FileRecording::BuildRecording(const RecordingLine& line) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, kContext, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(m_recording.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_recording.As(IID_IMediaControl, &m_recordingControl))) return hr;
    if (FAILED(hr = m_recording.As(IID_IMediaEventEx, &m_recordingEvents))) return hr;
    if (FAILED(hr = m_recording->AddFilter(line.device.Get(), u"Audio Capture"))) return hr;
    if (FAILED(hr = EnableRecordingLine(line))) return hr;
    ComPtr<IBaseFilter> wavDest, fileWriter;
    ComPtr<IFileSinkFilter2> sink;
    hr = CoCreateInstance(CLSID_WavDest, nullptr, kContext, IID_IBaseFilter, reinterpret_cast<void**>(wavDest.GetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(CLSID_FileWriter, nullptr, kContext, IID_IFileSinkFilter2, reinterpret_cast<void**>(sink.GetAddressOf()));
    if (FAILED(hr) || FAILED(hr = sink.As(IID_IBaseFilter, &fileWriter))) return hr;
    if (FAILED(hr = m_recording->AddFilter(wavDest.Get(), u"WAV Dest"))) return hr;
    if (FAILED(hr = m_recording->AddFilter(fileWriter.Get(), u"File Writer"))) return hr;
    // The WAV takes its name only when the recording has ended, as --render's files do.
    if (FAILED(hr = sink->SetMode(AM_FILE_NAMED_AT_END | (m_setup.force ? AM_FILE_OVERWRITE : 0)))) return hr;
    if (FAILED(hr = sink->SetFileName(Utf8ToUtf16(m_job.output).c_str(), nullptr))) return hr;
    ComPtr<IPin> output;
    if (FAILED(hr = FindOutputPin(line.device.Get(), output.GetAddressOf()))) return hr;
    return m_recording->Render(output.Get());
}

HRESULT FileRecording::BuildMusic() {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, kContext, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(m_music.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_music->RenderFile(Utf8ToUtf16(m_job.midi).c_str(), nullptr))) return hr;
    if (FAILED(hr = m_music.As(IID_IMediaControl, &m_musicControl))) return hr;
    if (FAILED(hr = m_music.As(IID_IMediaEventEx, &m_musicEvents))) return hr;
    if (FAILED(hr = m_music.As(IID_IMediaSeeking, &m_musicSeeking))) return hr;
    return m_musicSeeking->GetDuration(&m_duration);
}

void FileRecording::Tick() {
    switch (m_state) {
    case State::Idle:
    case State::Done: return;
    case State::Preparing: {
        // A song whose loudness is still being measured would start late and leave that
        // much silence at the start of the file: the recording starts when it can sound.
        OAFilterState state;
        if (m_musicControl->GetState(0, &state) != S_STATE_TRANSITION) StartRecording();
        return;
    }
    case State::Recording:
    case State::Ending:
        DrainRecordingEvents();
        if (m_state != State::Done) DrainMusicEvents();
        if (m_state != State::Done) ShowProgress();
        return;
    }
}

void FileRecording::StartRecording() {
    // Run returns at once: the recording is live with its first captured sound, and the
    // music, run now, waits in its graph until then.
    if (FAILED(m_recordingControl->Run())) {
        m_recordingControl->Stop();
        return End(FileStatus::Failed, "the recording could not start: the sound server may be busy or not running, or " + m_job.output +
                                           " cannot be written (no permission, a missing folder, a name too long)");
    }
    m_state = State::Recording;
    if (HRESULT hr = m_musicControl->Run(); FAILED(hr)) {
        m_recordingControl->Stop();
        End(FileStatus::Failed, MusicFault(hr));
    }
}

void FileRecording::DrainRecordingEvents() {
    long code;
    LONG_PTR param1, param2;
    while (m_state != State::Done && SUCCEEDED(m_recordingEvents->GetEvent(&code, &param1, &param2, 0))) {
        // The fault's reason lives in the graph: FreeEventParams lets nothing go.
        m_recordingEvents->FreeEventParams(code, param1, param2);
        if (code == EC_ERRORABORT) {
            // The recording ended by itself, its file complete with what it had.
            m_musicControl->Stop();
            m_recordingControl->Stop();
            std::string reason = FaultReason(param2);
            End(FileStatus::Failed, RecordingFault(static_cast<HRESULT>(param1)) + (reason.empty() ? "" : ": " + reason));
        } else if (code == EC_DEVICE_LOST && param2 == 0) {
            m_musicControl->Stop();
            m_recordingControl->Stop();
            End(FileStatus::Failed, "the recording stopped because the device of the input line \"" + m_lineName + "\" went away");
        } else if (code == EC_STATE_CHANGE && param1 == State_Stopped && m_state == State::Ending) {
            Finish();
        }
    }
}

void FileRecording::DrainMusicEvents() {
    long code;
    LONG_PTR param1, param2;
    while (m_state != State::Done && SUCCEEDED(m_musicEvents->GetEvent(&code, &param1, &param2, 0))) {
        m_musicEvents->FreeEventParams(code, param1, param2);
        if (code == EC_COMPLETE && m_state == State::Recording) {
            m_musicControl->Stop();
            EndRecording();
        } else if (code == EC_ERRORABORT) {
            // A recording of music that stopped must not go on recording silence.
            m_musicControl->Stop();
            m_recordingControl->Stop();
            End(FileStatus::Failed, MusicFault(static_cast<HRESULT>(param1)));
        }
    }
}

void FileRecording::EndRecording() {
    // The file ends once what was played has come back from the sound card.
    if (m_recordingControl->StopWhenReady() == S_FALSE) {
        m_state = State::Ending;
        return;
    }
    Finish();
}

void FileRecording::ShowProgress() {
    LONGLONG position = 0;
    if (!m_console.Live() || m_duration <= 0 || FAILED(m_musicSeeking->GetCurrentPosition(&position)) || position <= 0) return;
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
        if (status == FileStatus::Failed) m_record.reason += "; " + m_job.output + " keeps what was recorded until then";
    }
    m_record.secondsTaken = SecondsSince(m_start);
}
