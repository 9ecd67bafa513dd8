#include "media/midi/MidiPort.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>

#include "media/Background.h"
#include "media/midi/MidiSong.h"
#include "media/midi/SpscRing.h"

namespace media {
namespace {

// The few parts of the JACK API we call, declared as its documentation gives them: the
// library is loaded at run time, so a system without JACK or PipeWire loses nothing but
// the ports, and no build needs its headers.
struct jack_client_t;
struct jack_port_t;
using jack_nframes_t = uint32_t;
using jack_time_t = uint64_t;
using jack_port_id_t = uint32_t;
constexpr int kJackNoStartServer = 0x01;
constexpr unsigned long kJackPortIsInput = 0x1;
constexpr unsigned long kJackPortIsOutput = 0x2;
constexpr const char kJackMidiType[] = "8 bit raw midi";

struct JackLibrary {
    jack_client_t* (*client_open)(const char*, int, int*, ...);
    int (*client_close)(jack_client_t*);
    int (*activate)(jack_client_t*);
    int (*deactivate)(jack_client_t*);
    int (*set_process_callback)(jack_client_t*, int (*)(jack_nframes_t, void*), void*);
    void (*on_shutdown)(jack_client_t*, void (*)(void*), void*);
    int (*set_port_registration_callback)(jack_client_t*, void (*)(jack_port_id_t, int, void*), void*);
    int (*set_client_registration_callback)(jack_client_t*, void (*)(const char*, int, void*), void*);
    jack_port_t* (*port_register)(jack_client_t*, const char*, const char*, unsigned long, unsigned long);
    const char** (*get_ports)(jack_client_t*, const char*, const char*, unsigned long);
    void (*free)(void*);
    int (*connect)(jack_client_t*, const char*, const char*);
    jack_port_t* (*port_by_id)(jack_client_t*, jack_port_id_t);
    jack_port_t* (*port_by_name)(jack_client_t*, const char*);
    const char* (*port_name)(const jack_port_t*);
    int (*port_flags)(const jack_port_t*);
    const char* (*port_type)(const jack_port_t*);
    jack_nframes_t (*get_sample_rate)(jack_client_t*);
    jack_nframes_t (*last_frame_time)(const jack_client_t*);
    jack_time_t (*frames_to_time)(const jack_client_t*, jack_nframes_t);
    jack_time_t (*get_time)();
    void* (*port_get_buffer)(jack_port_t*, jack_nframes_t);
    void (*midi_clear_buffer)(void*);
    int (*midi_event_write)(void*, jack_nframes_t, const uint8_t*, size_t);
    void (*set_error_function)(void (*)(const char*));
    void (*set_info_function)(void (*)(const char*));
};

bool Exists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Under PipeWire its own JACK library speaks to it (distributions install it beside their
// other libraries, outside the linker's path, for `pw-jack` to put first); the system's
// libjack otherwise, which may be PipeWire's too or a JACK server's.
// Set when PipeWire runs but its JACK library is nowhere: the system's libjack then finds
// no server, and the user is told what to install.
std::atomic<bool> g_pipeWireWithoutJack{false};

std::vector<std::string> LibraryCandidates() {
    std::vector<std::string> candidates;
    std::string runtime = g_getenv("XDG_RUNTIME_DIR") ? g_getenv("XDG_RUNTIME_DIR") : "";
    const char* remote = g_getenv("PIPEWIRE_REMOTE");
    std::string socket = remote && *remote ? (remote[0] == '/' ? remote : runtime + "/" + remote) : runtime + "/pipewire-0";
    if (Exists(socket)) {
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&g_get_monotonic_time), &info) && info.dli_fname) {
            std::string dir = info.dli_fname;
            dir = dir.substr(0, dir.rfind('/'));
            candidates.push_back(dir + "/pipewire-0.3/jack/libjack.so.0");
        }
        for (const char* dir : {"/usr/lib64", "/usr/lib"}) candidates.push_back(std::string(dir) + "/pipewire-0.3/jack/libjack.so.0");
        g_pipeWireWithoutJack = std::none_of(candidates.begin(), candidates.end(), Exists);
    }
    candidates.push_back("libjack.so.0");
    return candidates;
}

void Quiet(const char*) {}

// ThreadSanitizer refuses libraries opened with RTLD_DEEPBIND; its builds do without.
#ifdef __SANITIZE_THREAD__
constexpr int kDeepBind = 0;
#else
constexpr int kDeepBind = RTLD_DEEPBIND;
#endif

// Loaded once for the process; null with the reason when no library could be loaded.
const JackLibrary* Jack(std::string* problem) {
    static std::once_flag once;
    static JackLibrary library;
    static bool loaded = false;
    static std::string why;
    std::call_once(once, [] {
        // Many synth programs take a cycle's events at the cycle's start: under PipeWire a
        // short cycle while we play keeps them within 5 ms of their time (its default of
        // 1024 frames or more lets them drift by up to 20-40 ms). A user's own choice stays.
        g_setenv("PIPEWIRE_LATENCY", "256/48000", FALSE);
        void* handle = nullptr;
        for (const std::string& candidate : LibraryCandidates()) {
            if (candidate[0] == '/' && !Exists(candidate)) continue;
            // The synthesiser library links the system's libjack already: PipeWire's own
            // must call its own functions, never that one's of the same names.
            handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | kDeepBind);
            if (handle) break;
        }
        if (!handle) {
            why = "the JACK library (libjack, or PipeWire's pipewire-jack) is not installed";
            return;
        }
        bool complete = true;
        auto get = [&](auto& field, const char* name) {
            field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(dlsym(handle, name));
            if (!field) complete = false;
        };
        JackLibrary& j = library;
        get(j.client_open, "jack_client_open");
        get(j.client_close, "jack_client_close");
        get(j.activate, "jack_activate");
        get(j.deactivate, "jack_deactivate");
        get(j.set_process_callback, "jack_set_process_callback");
        get(j.on_shutdown, "jack_on_shutdown");
        get(j.set_port_registration_callback, "jack_set_port_registration_callback");
        get(j.set_client_registration_callback, "jack_set_client_registration_callback");
        get(j.port_register, "jack_port_register");
        get(j.get_ports, "jack_get_ports");
        get(j.free, "jack_free");
        get(j.connect, "jack_connect");
        get(j.port_by_id, "jack_port_by_id");
        get(j.port_by_name, "jack_port_by_name");
        get(j.port_name, "jack_port_name");
        get(j.port_flags, "jack_port_flags");
        get(j.port_type, "jack_port_type");
        get(j.get_sample_rate, "jack_get_sample_rate");
        get(j.last_frame_time, "jack_last_frame_time");
        get(j.frames_to_time, "jack_frames_to_time");
        get(j.get_time, "jack_get_time");
        get(j.port_get_buffer, "jack_port_get_buffer");
        get(j.midi_clear_buffer, "jack_midi_clear_buffer");
        get(j.midi_event_write, "jack_midi_event_write");
        get(j.set_error_function, "jack_set_error_function");
        get(j.set_info_function, "jack_set_info_function");
        if (!complete) {
            why = "the JACK library found lacks functions the program needs";
            return;
        }
        // Its messages are ours to tell, in the user's terms.
        j.set_error_function(Quiet);
        j.set_info_function(Quiet);
        loaded = true;
    });
    if (!loaded && problem) *problem = why;
    return loaded ? &library : nullptr;
}

// Our clients are set up and let go one at a time: with PipeWire's JACK library, opening
// one while another was being closed on another thread failed now and then ("no server").
std::mutex g_clientSetUp;

jack_client_t* OpenClient(const JackLibrary& jack, const char* name, std::string* problem) {
    int status = 0;
    jack_client_t* client = jack.client_open(name, kJackNoStartServer, &status);
    if (!client && problem)
        *problem = g_pipeWireWithoutJack ? "PipeWire runs, but its JACK library is not installed (the pipewire-jack package)"
                                         : "no JACK or PipeWire server is running";
    return client;
}

std::string ClientOf(const std::string& port) { return port.substr(0, port.find(':')); }

// One message the server's thread sends: its bytes in its schedule's arena and, for a song
// event, the frame it belongs on, counted from the song's start.
struct Scheduled {
    int64_t frame;
    uint32_t at;
    uint32_t size;
};

// A song from one place, encoded whole before it plays, so that the server's thread only
// reads: the reset and the set-up that go out at once, then the events by frame.
struct Schedule {
    uint64_t seq = 0;
    double from = 0;
    double lastSeconds = 0;  // the song time of the last event; `from` when none follows it
    int64_t settleFrames = 0;
    std::vector<Scheduled> setUp;
    std::vector<Scheduled> events;
    std::vector<uint8_t> bytes;  // every message's bytes, SysEx included, one after the other

    void Add(std::vector<Scheduled>* to, int64_t frame, std::initializer_list<uint8_t> message) {
        to->push_back({frame, uint32_t(bytes.size()), uint32_t(message.size())});
        bytes.insert(bytes.end(), message);
    }
    void Add(std::vector<Scheduled>* to, int64_t frame, const MidiSong::Cursor& cursor) {
        const MidiEvent& e = cursor.Event();
        size_t at = bytes.size();
        if (e.status == MidiEvent::kSysEx) {
            SysExBytes sysex = cursor.SysEx();
            bytes.push_back(0xF0);
            bytes.insert(bytes.end(), sysex.begin(), sysex.end());
            if (bytes.back() != 0xF7) bytes.push_back(0xF7);
        } else {
            uint8_t kind = e.status & 0xF0;
            bytes.push_back(e.status);
            bytes.push_back(e.data1);
            if (kind != 0xC0 && kind != 0xD0) bytes.push_back(e.data2);
        }
        to->push_back({frame, uint32_t(at), uint32_t(bytes.size() - at)});
    }
};

// Sustain off, All Notes Off and All Sound Off on every channel; a song's end sends only the
// first two, so that the release and the reverb of its last notes ring on.
struct Silence {
    uint8_t messages[48][3];
    size_t count;
};

constexpr Silence MakeSilence(bool ringOut) {
    Silence s{};
    s.count = 0;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        uint8_t status = uint8_t(0xB0 | channel);
        for (uint8_t controller : {uint8_t(64), uint8_t(123), uint8_t(120)}) {
            if (ringOut && controller == 120) continue;
            s.messages[s.count][0] = status;
            s.messages[s.count][1] = controller;
            s.messages[s.count][2] = 0;
            ++s.count;
        }
    }
    return s;
}
constexpr Silence kSilence = MakeSilence(false);
constexpr Silence kRingOut = MakeSilence(true);

bool IsGsMessage(SysExBytes sysex) { return sysex.size >= 4 && sysex.data[0] == 0x41 && sysex.data[2] == 0x42 && sysex.data[3] == 0x12; }

bool IsNote(const MidiEvent& e) {
    uint8_t kind = e.status & 0xF0;
    return e.status != MidiEvent::kSysEx && (kind == 0x80 || kind == 0x90 || kind == 0xA0);
}

// Modules take tens of milliseconds over a reset and ignore what comes meanwhile.
constexpr double kResetSettleSeconds = 0.2;

std::unique_ptr<Schedule> Encode(const MidiSong& song, double from, bool reset, int rate, uint64_t seq) {
    auto s = std::make_unique<Schedule>();
    s->seq = seq;
    s->from = from;
    s->lastSeconds = from;
    s->events.reserve(song.Events().size());
    s->bytes.reserve(song.Events().size() * 3);
    MidiSong::Cursor cursor(song);
    if (reset) {
        bool gs = false;
        for (size_t k = 0; k < song.SysExCount() && !gs; ++k) gs = IsGsMessage(song.SysEx(k));
        for (size_t i = 0; i < kSilence.count; ++i)
            s->Add(&s->setUp, 0, {kSilence.messages[i][0], kSilence.messages[i][1], kSilence.messages[i][2]});
        s->Add(&s->setUp, 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        if (gs) s->Add(&s->setUp, 0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
        s->settleFrames = std::llround(kResetSettleSeconds * rate);
        // What the song set up before where it starts (programs, controllers, SysEx).
        for (; !cursor.AtEnd() && cursor.Seconds() < from; cursor.Next())
            if (!IsNote(cursor.Event())) s->Add(&s->setUp, 0, cursor);
    }
    for (; !cursor.AtEnd() && cursor.Seconds() < from; cursor.Next()) {
    }
    for (; !cursor.AtEnd(); cursor.Next()) {
        s->Add(&s->events, std::llround((cursor.Seconds() - from) * rate), cursor);
        s->lastSeconds = cursor.Seconds();
    }
    return s;
}

// What the GUI side tells the server's thread.
struct Command {
    enum class Kind : uint8_t { Play, Halt } kind = Kind::Halt;
    const Schedule* schedule = nullptr;  // Play's
    uint64_t seq = 0;
};

int64_t MonotonicNowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);  // g_get_monotonic_time's clock, without GLib
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

static_assert(std::atomic<double>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free &&
                  std::atomic<uint64_t>::is_always_lock_free,
              "the server's thread hands its news over in atomics");

// Closings still under way, so that a process about to exit can let them finish.
struct Closings {
    std::mutex lock;
    std::condition_variable done;
    int underWay = 0;
};

// Never destroyed: a closing the program's end did not wait for may still finish into it.
Closings& TheClosings() {
    static auto* closings = new Closings;
    return *closings;
}

}  // namespace

// A server that hangs (stopped, not gone) answers nobody: the caller waits this long at most.
constexpr auto kServerPatience = std::chrono::seconds(3);
const char kNoAnswer[] = "the JACK or PipeWire server does not answer";
constexpr auto kLinkSettle = std::chrono::milliseconds(100);
// How long a closing waits for its silence to go out before it leaves the server anyway.
constexpr auto kSilencePatience = std::chrono::milliseconds(500);

struct MidiPortOutput::Core {
    Core() : wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Core() {
        if (wake >= 0) close(wake);
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Set by the connecting thread before the client is active, and not changed after.
    const JackLibrary* jack = nullptr;
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    int rate = 0;
    std::string target;
    std::string targetClient;

    // Counted up by whoever has news (the server's threads, the connecting thread); the GUI
    // thread's main loop watches it.
    const int wake;

    // The connection is made on a thread of its own when the first song is given, so that
    // nobody waits for a server that may hang; guarded by `linkLock`.
    enum class Link { NotYet, Connecting, Connected, Failed } link = Link::NotYet;
    bool connecting = false;  // the connecting thread is still at work
    std::mutex linkLock;
    std::condition_variable linkSettled;

    // The giving side (the GUI thread, and the connecting thread once it is through).
    std::mutex control;
    struct Pending {
        std::shared_ptr<const MidiSong> song;
        double from;
        bool reset;
        uint64_t seq;
    };
    std::optional<Pending> pending;  // a song given before the connection was made
    std::deque<std::unique_ptr<Schedule>> schedules;  // given to the server's thread
    uint64_t lastSeq = 0;
    uint64_t haltSeq = 0;  // the last halt given to the server's thread
    bool played = false;   // something was given to play since the last halt
    SpscRing<Command, 64> commands;

    // Once the link to the synth carries messages: the server's thread sends nothing before.
    std::atomic<bool> linked{false};
    // What the GUI side asked last: a news belongs to it when it carries its number.
    std::atomic<uint64_t> playSeq{0};
    std::atomic<double> requestedFrom{0};
    // The server thread's news, each value written before the number it belongs to.
    std::atomic<uint64_t> taken{0};  // the last command it took; it no longer reads older schedules
    std::atomic<double> position{0};
    std::atomic<int64_t> startedUs{0};
    std::atomic<uint64_t> startedFor{0};
    std::atomic<int64_t> finishedUs{0};
    std::atomic<double> finishedSeconds{0};
    std::atomic<uint64_t> finishedFor{0};
    std::atomic<uint64_t> silencedFor{0};  // the last halt whose silence went out whole
    std::atomic<int> fault{int(Fault::None)};

    // The server's thread alone.
    struct Sending {
        enum class Phase { Idle, Silencing, SettingUp, Playing, RingingOut, Done } phase = Phase::Idle;
        const Schedule* schedule = nullptr;
        const Silence* silence = nullptr;
        size_t next = 0;  // in what is being sent
        uint64_t seq = 0;
        int64_t zeroFrame = 0;
        bool frameKnown = false;
        uint32_t lastFrame32 = 0;
        int64_t frame64 = 0;
    } rt;

    // Any thread, the server's real-time one included: write(2) of 8 bytes to an eventfd is
    // the accepted real-time-safe wake-up (it adds to a kernel counter and, the descriptor
    // being non-blocking, never waits).
    void Tell() {
        uint64_t one = 1;
        ssize_t written = write(wake, &one, sizeof one);
        (void)written;  // a full counter already wakes the reader
    }
    void SetFault(Fault f) {
        int none = int(Fault::None);
        // A program that quits takes its port with it: the better cause wins.
        if (!fault.compare_exchange_strong(none, int(f)) && !(f == Fault::SynthQuit && fault == int(Fault::PortGone))) return;
        fault = int(f);
        Tell();
    }
    // Monotonic microseconds of the server's frame `frame`.
    int64_t MonotonicUs(int64_t frame) const {
        jack_time_t then = jack->frames_to_time(client, jack_nframes_t(uint32_t(frame)));
        jack_time_t now = jack->get_time();
        return MonotonicNowUs() + (int64_t(then) - int64_t(now));
    }

    // The caller holds `control`. Schedules the server's thread has gone past are freed
    // here, never on its thread.
    void Give(const Command& command) {
        uint64_t past = taken.load(std::memory_order_acquire);
        while (!schedules.empty() && schedules.front()->seq < past) schedules.pop_front();
        // The ring holds far more than a user can give between two cycles; only a server
        // that stopped leaves it full, and then nothing plays anyway.
        if (!commands.Push(command)) g_message("The MIDI output \"%s\" does not take commands: its server stands still.", target.c_str());
    }
    // The caller holds `control`; the connection is made.
    void GivePlay(const Pending& play) {
        schedules.push_back(Encode(*play.song, play.from, play.reset, rate, play.seq));
        Give({Command::Kind::Play, schedules.back().get(), play.seq});
    }

    // Connects with one MIDI output of our own, linked to the target; the fault and the
    // reason when that cannot be done.
    bool ConnectNow(Fault* why, std::string* problem);
    std::string failReason;  // why the port could not be reached, under linkLock
    // The song cannot be played through the port: its fault tells the player, the log why.
    void Failed(Fault why, const std::string& reason) {
        {
            std::lock_guard<std::mutex> hold(linkLock);
            if (link == Link::Failed) return;
            link = Link::Failed;
            failReason = reason;
            linkSettled.notify_all();
        }
        g_message("The MIDI output \"%s\" cannot be reached: %s.", target.c_str(), reason.c_str());
        SetFault(why);
    }
    static void StartConnecting(const std::shared_ptr<Core>& core);
    static void Close(const std::shared_ptr<Core>& core);

    static int Process(jack_nframes_t frames, void* arg) { return static_cast<Core*>(arg)->Cycle(frames); }
    int Cycle(jack_nframes_t frames);
    void TakeCommands();
    bool SendSilence(void* buffer, jack_nframes_t offset);
    static void OnShutdown(void* arg) { static_cast<Core*>(arg)->SetFault(Fault::ServerGone); }
    static void OnPort(jack_port_id_t id, int registered, void* arg) {
        auto* core = static_cast<Core*>(arg);
        if (registered) return;
        jack_port_t* port = core->jack->port_by_id(core->client, id);
        const char* name = port ? core->jack->port_name(port) : nullptr;
        if (name && core->target == name) core->SetFault(Fault::PortGone);
    }
    static void OnClient(const char* name, int registered, void* arg) {
        auto* core = static_cast<Core*>(arg);
        if (!registered && name && core->targetClient == name) core->SetFault(Fault::SynthQuit);
    }
};

// The server's real-time thread: no allocation, no lock, no GLib, nothing that may wait.
void MidiPortOutput::Core::TakeCommands() {
    using Phase = Sending::Phase;
    Command command;
    bool any = false;
    while (commands.Pop(&command)) {
        any = true;
        rt.seq = command.seq;
        rt.next = 0;
        if (command.kind == Command::Kind::Play) {
            rt.schedule = command.schedule;
            rt.phase = Phase::SettingUp;
        } else if (rt.phase == Phase::Idle || rt.phase == Phase::Silencing) {
            // Halted already: that halt's silence goes on, and counts for this one.
            rt.next = rt.phase == Phase::Idle ? kSilence.count : rt.next;
            rt.phase = Phase::Silencing;
            rt.silence = &kSilence;
        } else {
            rt.schedule = nullptr;
            rt.phase = Phase::Silencing;
            rt.silence = &kSilence;
        }
    }
    if (any) taken.store(command.seq, std::memory_order_release);
}

// Sends what is left of the silence being sent; false when the buffer is full.
bool MidiPortOutput::Core::SendSilence(void* buffer, jack_nframes_t offset) {
    for (; rt.next < rt.silence->count; ++rt.next)
        if (jack->midi_event_write(buffer, offset, rt.silence->messages[rt.next], 3) != 0) return false;
    return true;
}

int MidiPortOutput::Core::Cycle(jack_nframes_t frames) {
    using Phase = Sending::Phase;
    void* buffer = jack->port_get_buffer(out, frames);
    if (!buffer) return 0;
    jack->midi_clear_buffer(buffer);
    if (!linked.load(std::memory_order_acquire)) return 0;
    uint32_t now32 = jack->last_frame_time(client);
    rt.frame64 = rt.frameKnown ? rt.frame64 + int64_t(uint32_t(now32 - rt.lastFrame32)) : int64_t(now32);
    rt.frameKnown = true;
    rt.lastFrame32 = now32;
    const int64_t cycleStart = rt.frame64, cycleEnd = rt.frame64 + frames;
    TakeCommands();

    bool tell = false;
    jack_nframes_t offset = 0;
    if (rt.phase == Phase::Silencing) {
        if (!SendSilence(buffer, 0)) return 0;  // full: the rest next cycle
        rt.phase = Phase::Idle;
        silencedFor.store(rt.seq, std::memory_order_release);
    }
    if (rt.phase == Phase::SettingUp) {
        const Schedule& s = *rt.schedule;
        for (; rt.next < s.setUp.size(); ++rt.next) {
            const Scheduled& m = s.setUp[rt.next];
            if (jack->midi_event_write(buffer, 0, s.bytes.data() + m.at, m.size) != 0) return 0;
        }
        // Whatever the reset and the set-up needed went out; the synth is given a moment.
        rt.zeroFrame = cycleStart + s.settleFrames;
        rt.next = 0;
        rt.phase = Phase::Playing;
        position.store(s.from);
        startedUs.store(MonotonicUs(rt.zeroFrame));
        startedFor.store(rt.seq, std::memory_order_release);
        tell = true;
    }
    if (rt.phase == Phase::Playing) {
        const Schedule& s = *rt.schedule;
        while (rt.next < s.events.size()) {
            const Scheduled& m = s.events[rt.next];
            int64_t at = rt.zeroFrame + m.frame;
            if (at >= cycleEnd) break;
            offset = jack_nframes_t(std::max<int64_t>(at - cycleStart, offset));
            if (jack->midi_event_write(buffer, offset, s.bytes.data() + m.at, m.size) != 0) break;  // full: the rest next cycle
            ++rt.next;
        }
        position.store(s.from + double(std::max<int64_t>(0, std::min(cycleEnd - rt.zeroFrame, int64_t(1) << 50))) / rate);
        if (rt.next == s.events.size()) {
            position.store(s.lastSeconds);
            finishedSeconds.store(s.lastSeconds);
            finishedUs.store(MonotonicUs(rt.zeroFrame + std::llround((s.lastSeconds - s.from) * rate)));
            finishedFor.store(rt.seq, std::memory_order_release);
            tell = true;
            // Notes end as the song's last event; their release and reverb ring on.
            rt.phase = Phase::RingingOut;
            rt.silence = &kRingOut;
            rt.next = 0;
        }
    }
    if (rt.phase == Phase::RingingOut && SendSilence(buffer, offset)) rt.phase = Phase::Done;
    if (tell) Tell();
    return 0;
}

static std::vector<std::string> ListNow(std::string* problem) {
    std::vector<std::string> ports;
    if (problem) problem->clear();
    const JackLibrary* jack = Jack(problem);
    if (!jack) return ports;
    std::lock_guard<std::mutex> oneAtATime(g_clientSetUp);
    jack_client_t* client = OpenClient(*jack, "sonovert-list", problem);
    if (!client) return ports;
    if (const char** names = jack->get_ports(client, nullptr, kJackMidiType, kJackPortIsInput)) {
        for (const char** name = names; *name; ++name)
            if (ClientOf(*name).rfind("sonovert", 0) != 0) ports.push_back(*name);
        jack->free(names);
    }
    jack->client_close(client);
    return ports;
}

MidiPortOutput::MidiPortOutput(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

bool MidiPortOutput::Core::ConnectNow(Fault* why, std::string* problem) {
    *why = Fault::ServerGone;
    jack = Jack(problem);
    if (!jack) return false;
    std::lock_guard<std::mutex> oneAtATime(g_clientSetUp);
    jack_client_t* opened = OpenClient(*jack, "sonovert", problem);
    if (!opened) return false;
    client = opened;
    rate = int(jack->get_sample_rate(client));
    jack_port_t* port = jack->port_by_name(client, target.c_str());
    bool usable = port && (jack->port_flags(port) & kJackPortIsInput) && std::strcmp(jack->port_type(port), kJackMidiType) == 0;
    out = usable ? jack->port_register(client, "midi_out", kJackMidiType, kJackPortIsOutput, 0) : nullptr;
    bool connected = false;
    if (out && rate > 0) {
        jack->set_process_callback(client, &Core::Process, this);
        jack->on_shutdown(client, &Core::OnShutdown, this);
        jack->set_port_registration_callback(client, &Core::OnPort, this);
        jack->set_client_registration_callback(client, &Core::OnClient, this);
        connected = jack->activate(client) == 0 && jack->connect(client, jack->port_name(out), target.c_str()) == 0;
    }
    if (connected) return true;
    if (!usable) *why = Fault::PortGone;
    *problem = !usable ? "it is not there" : out ? "the server did not connect to it" : "the server refused a port of ours";
    jack->client_close(client);
    client = nullptr;
    return false;
}

void MidiPortOutput::Core::StartConnecting(const std::shared_ptr<Core>& core) {
    // The caller holds linkLock.
    core->link = Link::Connecting;
    core->connecting = true;
    RunInBackground([core] {
        Fault why = Fault::None;
        std::string reason;
        bool connected = core->ConnectNow(&why, &reason);
        // The server makes the link carry messages a moment after it was asked for (2-3 ms
        // measured); the reset before the song must not go out before that.
        if (connected) std::this_thread::sleep_for(kLinkSettle);
        std::unique_lock<std::mutex> hold(core->linkLock);
        if (connected && core->link == Link::Connecting) {
            core->link = Link::Connected;
            hold.unlock();
            {
                // What was given meanwhile goes to the server's thread now.
                std::lock_guard<std::mutex> giving(core->control);
                core->linked.store(true, std::memory_order_release);
                if (core->pending) core->GivePlay(*core->pending);
                core->pending.reset();
            }
            hold.lock();
            core->connecting = false;
            core->linkSettled.notify_all();
            return;
        }
        hold.unlock();
        // Connected after all, but after the song was given up: it leaves at once.
        if (connected) {
            std::lock_guard<std::mutex> oneAtATime(g_clientSetUp);
            core->jack->deactivate(core->client);
            core->jack->client_close(core->client);
            core->client = nullptr;
        }
        hold.lock();
        core->connecting = false;
        core->linkSettled.notify_all();
        hold.unlock();
        if (!connected) core->Failed(why, reason);
    });
    // A server that hangs holds only the connecting thread: the song fails after a while.
    RunInBackground([core] {
        std::unique_lock<std::mutex> hold(core->linkLock);
        if (core->linkSettled.wait_for(hold, kServerPatience, [&] { return core->link != Link::Connecting; })) return;
        hold.unlock();
        core->Failed(Fault::ServerGone, kNoAnswer);
    });
}

void MidiPortOutput::Core::Close(const std::shared_ptr<Core>& core) {
    {
        // A connection under way is waited for: it may still bring a client to let go.
        std::unique_lock<std::mutex> hold(core->linkLock);
        core->linkSettled.wait(hold, [&] { return !core->connecting; });
    }
    if (!core->client) return;
    uint64_t halt;
    {
        std::lock_guard<std::mutex> giving(core->control);
        halt = core->haltSeq;
    }
    // The silence goes out within a cycle or two; the server's thread says when it did.
    auto deadline = std::chrono::steady_clock::now() + kSilencePatience;
    while (halt != 0 && core->silencedFor.load(std::memory_order_acquire) < halt && core->fault == int(Fault::None) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> oneAtATime(g_clientSetUp);
    core->jack->deactivate(core->client);
    core->jack->client_close(core->client);
    core->client = nullptr;
}

namespace {

// Runs `work` on a thread of the background registry and waits for it at most
// kServerPatience; a result that comes later is dropped. False when it came too late.
template <class T>
bool WithinPatience(std::function<T()> work, T* result) {
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        T value{};
    };
    auto shared = std::make_shared<Shared>();
    RunInBackground([shared, work = std::move(work)] {
        T value = work();
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->value = std::move(value);
        shared->finished = true;
        shared->done.notify_all();
    });
    std::unique_lock<std::mutex> hold(shared->lock);
    if (!shared->done.wait_for(hold, kServerPatience, [&] { return shared->finished; })) return false;
    *result = std::move(shared->value);
    return true;
}

}  // namespace

std::vector<std::string> ListMidiOutputPorts(std::string* problem) {
    struct Listing {
        std::vector<std::string> ports;
        std::string problem;
    };
    Listing listing;
    bool answered = WithinPatience<Listing>(
        [] {
            Listing l;
            l.ports = ListNow(&l.problem);
            return l;
        },
        &listing);
    if (!answered) listing.problem = kNoAnswer;
    if (problem) *problem = listing.problem;
    return listing.ports;
}

std::unique_ptr<MidiPortOutput> MidiPortOutput::Connect(const std::string& port) {
    auto core = std::make_shared<Core>();
    core->target = port;
    core->targetClient = ClientOf(port);
    return std::unique_ptr<MidiPortOutput>(new MidiPortOutput(std::move(core)));
}

MidiPortOutput::~MidiPortOutput() {
    SetNews(nullptr);
    Halt();
    Closings& closings = TheClosings();
    {
        std::lock_guard<std::mutex> hold(closings.lock);
        ++closings.underWay;
    }
    // A server that hangs keeps only the closing thread waiting, never the caller; the
    // program's end waits for it (FinishMidiPortOutputs), with a deadline.
    RunInBackground([core = m_core, &closings] {
        Core::Close(core);
        std::lock_guard<std::mutex> hold(closings.lock);
        --closings.underWay;
        closings.done.notify_all();
    });
}

bool FinishMidiPortOutputs(int timeoutMs) {
    Closings& closings = TheClosings();
    std::unique_lock<std::mutex> hold(closings.lock);
    return closings.done.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return closings.underWay == 0; });
}

void MidiPortOutput::Play(std::shared_ptr<const MidiSong> song, double fromSeconds, bool reset) {
    Core& c = *m_core;
    {
        std::lock_guard<std::mutex> giving(c.control);
        Core::Pending play{std::move(song), std::max(0.0, fromSeconds), reset, ++c.lastSeq};
        c.requestedFrom.store(play.from);
        c.playSeq.store(play.seq);
        c.played = true;
        if (c.linked.load(std::memory_order_acquire))
            c.GivePlay(play);
        else
            c.pending = std::move(play);
    }
    std::lock_guard<std::mutex> link(c.linkLock);
    if (c.link == Core::Link::NotYet) Core::StartConnecting(m_core);
}

void MidiPortOutput::Halt() {
    Core& c = *m_core;
    std::lock_guard<std::mutex> giving(c.control);
    // Halted already: the silence of that halt goes out, once.
    if (!c.played) return;
    c.played = false;
    if (c.pending) {
        c.pending.reset();  // nothing of it went out
        return;
    }
    c.haltSeq = ++c.lastSeq;
    c.Give({Command::Kind::Halt, nullptr, c.haltSeq});
}

double MidiPortOutput::Position() const {
    const Core& c = *m_core;
    return c.startedFor.load(std::memory_order_acquire) == c.playSeq.load() ? c.position.load() : c.requestedFrom.load();
}
int64_t MidiPortOutput::StartedUs() const {
    const Core& c = *m_core;
    return c.startedFor.load(std::memory_order_acquire) == c.playSeq.load() ? c.startedUs.load() : 0;
}
bool MidiPortOutput::Finished() const {
    const Core& c = *m_core;
    return c.playSeq.load() != 0 && c.finishedFor.load(std::memory_order_acquire) == c.playSeq.load();
}
int64_t MidiPortOutput::FinishedUs() const { return Finished() ? m_core->finishedUs.load() : 0; }
double MidiPortOutput::FinishedSeconds() const { return Finished() ? m_core->finishedSeconds.load() : 0; }
MidiPortOutput::Fault MidiPortOutput::CurrentFault() const { return Fault(m_core->fault.load()); }

std::string MidiPortOutput::FaultReason() const {
    std::lock_guard<std::mutex> hold(m_core->linkLock);
    return m_core->failReason;
}

void MidiPortOutput::SetNews(std::function<void()> news) {
    m_news = std::move(news);
    if (m_news && !m_watch && m_core->wake >= 0) {
        m_watch = g_unix_fd_add(
            m_core->wake, G_IO_IN,
            [](gint fd, GIOCondition, gpointer self) -> gboolean {
                uint64_t count;
                ssize_t got = read(fd, &count, sizeof count);
                (void)got;  // the counter is reset, or was already
                // A copy: the callee may let the output go.
                std::function<void()> news = static_cast<MidiPortOutput*>(self)->m_news;
                if (news) news();
                return G_SOURCE_CONTINUE;
            },
            this);
    } else if (!m_news && m_watch) {
        g_source_remove(m_watch);
        m_watch = 0;
    }
}

}  // namespace media
