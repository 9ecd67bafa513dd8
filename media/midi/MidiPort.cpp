#include "media/midi/MidiPort.h"

#include <dlfcn.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "media/midi/MidiSong.h"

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
            handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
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

using Message = std::vector<uint8_t>;

// Sustain off, All Notes Off and, unless `ringOut`, All Sound Off on every channel.
void AddSilence(std::deque<Message>* queue, bool ringOut) {
    for (uint8_t channel = 0; channel < 16; ++channel) {
        uint8_t status = uint8_t(0xB0 | channel);
        queue->push_back({status, 64, 0});
        queue->push_back({status, 123, 0});
        if (!ringOut) queue->push_back({status, 120, 0});
    }
}

bool IsGsMessage(SysExBytes sysex) { return sysex.size >= 4 && sysex.data[0] == 0x41 && sysex.data[2] == 0x42 && sysex.data[3] == 0x12; }

Message MessageOf(const MidiSong::Cursor& cursor) {
    const MidiEvent& e = cursor.Event();
    if (e.status == MidiEvent::kSysEx) {
        SysExBytes bytes = cursor.SysEx();
        Message m{0xF0};
        m.insert(m.end(), bytes.begin(), bytes.end());
        if (m.back() != 0xF7) m.push_back(0xF7);
        return m;
    }
    uint8_t kind = e.status & 0xF0;
    if (kind == 0xC0 || kind == 0xD0) return {e.status, e.data1};
    return {e.status, e.data1, e.data2};
}

bool IsNote(const MidiEvent& e) {
    uint8_t kind = e.status & 0xF0;
    return e.status != MidiEvent::kSysEx && (kind == 0x80 || kind == 0x90 || kind == 0xA0);
}

// Closing threads still under way, so that a process about to exit can let them finish.
std::mutex g_closingLock;
std::condition_variable g_closed;
int g_closing = 0;

}  // namespace

// A server that hangs (stopped, not gone) answers nobody: the caller waits this long at most.
constexpr auto kServerPatience = std::chrono::seconds(3);
const char kNoAnswer[] = "the JACK or PipeWire server does not answer";
constexpr auto kLinkSettle = std::chrono::milliseconds(100);

struct MidiPortOutput::Core {
    // Set by the connecting thread before the client is active, and not changed after.
    const JackLibrary* jack = nullptr;
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    int rate = 0;
    std::string target;
    std::string targetClient;

    // The connection is made on a thread of its own when the first song is given, so that
    // nobody waits for a server that may hang; guarded by `linkLock`.
    enum class Link { NotYet, Connecting, Connected, Failed } link = Link::NotYet;
    bool connecting = false;  // the connecting thread is still at work
    // Once the link to the synth carries messages: the server's thread sends nothing before.
    std::atomic<bool> linked{false};
    std::mutex linkLock;
    std::condition_variable linkSettled;

    std::mutex lock;  // the schedule below; the server's thread only tries it
    enum class Mode { Idle, Preparing, Playing, Done } mode = Mode::Idle;
    std::deque<Message> immediate;  // sent first, in order, as soon as the buffer takes them
    std::shared_ptr<const MidiSong> song;
    std::optional<MidiSong::Cursor> cursor;
    double from = 0;
    double lastEventSeconds = 0;
    double settleSeconds = 0;
    int64_t zeroFrame = 0;
    bool frameKnown = false;
    uint32_t lastFrame32 = 0;
    int64_t frame64 = 0;

    std::atomic<double> position{0};
    std::atomic<int64_t> startedUs{0};
    std::atomic<int64_t> finishedUs{0};
    std::atomic<double> finishedSeconds{0};
    std::atomic<bool> finished{false};
    std::atomic<int> fault{int(Fault::None)};

    std::mutex newsLock;
    std::function<void()> news;

    void Tell() {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> hold(newsLock);
            call = news;
        }
        if (call) call();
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
        return g_get_monotonic_time() + (int64_t(then) - int64_t(now));
    }

    // Connects with one MIDI output of our own, linked to the target; the fault and the
    // reason when that cannot be done.
    bool ConnectNow(Fault* why, std::string* problem);
    // The song cannot be played through the port: its fault tells the player, the log why.
    void Failed(Fault why, const std::string& reason) {
        {
            std::lock_guard<std::mutex> hold(linkLock);
            if (link == Link::Failed) return;
            link = Link::Failed;
            linkSettled.notify_all();
        }
        g_message("The MIDI output \"%s\" cannot be reached: %s.", target.c_str(), reason.c_str());
        SetFault(why);
    }
    static void StartConnecting(const std::shared_ptr<Core>& core);

    static int Process(jack_nframes_t frames, void* arg) { return static_cast<Core*>(arg)->Cycle(frames); }
    int Cycle(jack_nframes_t frames);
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

int MidiPortOutput::Core::Cycle(jack_nframes_t frames) {
    void* buffer = jack->port_get_buffer(out, frames);
    if (!buffer) return 0;
    jack->midi_clear_buffer(buffer);
    if (!linked) return 0;
    uint32_t now32 = jack->last_frame_time(client);
    frame64 = frameKnown ? frame64 + int64_t(uint32_t(now32 - lastFrame32)) : int64_t(now32);
    frameKnown = true;
    lastFrame32 = now32;
    const int64_t cycleStart = frame64, cycleEnd = frame64 + frames;

    std::unique_lock<std::mutex> hold(lock, std::try_to_lock);
    if (!hold.owns_lock()) return 0;  // a command is being given: the next cycle sends
    bool tell = false;
    while (!immediate.empty() && jack->midi_event_write(buffer, 0, immediate.front().data(), immediate.front().size()) == 0)
        immediate.pop_front();
    if (!immediate.empty()) return 0;
    if (mode == Mode::Preparing) {
        // Whatever the reset and the set-up needed went out; the synth is given a moment.
        zeroFrame = cycleStart + std::llround(settleSeconds * rate);
        mode = Mode::Playing;
        startedUs = MonotonicUs(zeroFrame);
        tell = true;
    }
    if (mode == Mode::Playing) {
        jack_nframes_t offset = 0;
        while (!cursor->AtEnd()) {
            int64_t at = zeroFrame + std::llround((cursor->Seconds() - from) * rate);
            if (at >= cycleEnd) break;
            offset = jack_nframes_t(std::max<int64_t>(at - cycleStart, offset));
            Message m = MessageOf(*cursor);
            if (jack->midi_event_write(buffer, offset, m.data(), m.size()) != 0) break;  // full: the rest next cycle
            lastEventSeconds = cursor->Seconds();
            cursor->Next();
        }
        position = from + double(std::max<int64_t>(0, std::min(cycleEnd - zeroFrame, int64_t(1) << 50))) / rate;
        if (cursor->AtEnd()) {
            // Notes end as the song's last event; their release and reverb ring on.
            AddSilence(&immediate, true);
            while (!immediate.empty() && jack->midi_event_write(buffer, offset, immediate.front().data(), immediate.front().size()) == 0)
                immediate.pop_front();
            mode = Mode::Done;
            finishedSeconds = lastEventSeconds;
            position = lastEventSeconds;
            finishedUs = MonotonicUs(zeroFrame + std::llround((lastEventSeconds - from) * rate));
            finished = true;
            tell = true;
        }
    }
    hold.unlock();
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
    std::thread([core] {
        Fault why = Fault::None;
        std::string reason;
        bool connected = core->ConnectNow(&why, &reason);
        // The server makes the link carry messages a moment after it was asked for (2-3 ms
        // measured); the reset before the song must not go out before that.
        if (connected) std::this_thread::sleep_for(kLinkSettle);
        std::unique_lock<std::mutex> hold(core->linkLock);
        if (connected && core->link == Link::Connecting) {
            core->linked = true;
            core->link = Link::Connected;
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
    }).detach();
    // A server that hangs holds only that thread: the song fails after a while.
    std::thread([core] {
        std::unique_lock<std::mutex> hold(core->linkLock);
        if (core->linkSettled.wait_for(hold, kServerPatience, [&] { return core->link != Link::Connecting; })) return;
        hold.unlock();
        core->Failed(Fault::ServerGone, kNoAnswer);
    }).detach();
}

namespace {

// Runs `work` on a thread of its own and waits for it at most kServerPatience; a result
// that comes later is dropped. False when it came too late.
template <class T>
bool WithinPatience(std::function<T()> work, T* result) {
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        T value{};
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        T value = work();
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->value = std::move(value);
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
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
    {
        std::lock_guard<std::mutex> hold(g_closingLock);
        ++g_closing;
    }
    // The silence goes out within a cycle or two; a server that hangs keeps only this
    // thread waiting, never the caller.
    std::thread([core = m_core] {
        {
            // A connection under way is waited for: it may still bring a client to let go.
            std::unique_lock<std::mutex> hold(core->linkLock);
            core->linkSettled.wait(hold, [&] { return !core->connecting; });
        }
        for (int i = 0; core->client && i < 50 && core->fault == int(Fault::None); ++i) {
            {
                std::lock_guard<std::mutex> hold(core->lock);
                if (core->immediate.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (core->client) {
            std::lock_guard<std::mutex> oneAtATime(g_clientSetUp);
            core->jack->deactivate(core->client);
            core->jack->client_close(core->client);
        }
        std::lock_guard<std::mutex> hold(g_closingLock);
        --g_closing;
        g_closed.notify_all();
    }).detach();
}

bool FinishMidiPortOutputs(int timeoutMs) {
    std::unique_lock<std::mutex> hold(g_closingLock);
    return g_closed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [] { return g_closing == 0; });
}

void MidiPortOutput::Play(std::shared_ptr<const MidiSong> song, double fromSeconds, bool reset) {
    Core& c = *m_core;
    std::lock_guard<std::mutex> hold(c.lock);
    c.immediate.clear();
    c.song = std::move(song);
    c.cursor.emplace(*c.song);
    c.from = std::max(0.0, fromSeconds);
    c.settleSeconds = 0;
    if (reset) {
        bool gs = false;
        for (size_t k = 0; k < c.song->SysExCount() && !gs; ++k) gs = IsGsMessage(c.song->SysEx(k));
        AddSilence(&c.immediate, false);
        c.immediate.push_back({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        if (gs) c.immediate.push_back({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
        // Modules take tens of milliseconds over a reset and ignore what comes meanwhile.
        c.settleSeconds = 0.2;
        // What the song set up before where it starts (programs, controllers, SysEx).
        for (; !c.cursor->AtEnd() && c.cursor->Seconds() < c.from; c.cursor->Next())
            if (!IsNote(c.cursor->Event())) c.immediate.push_back(MessageOf(*c.cursor));
    }
    while (!c.cursor->AtEnd() && c.cursor->Seconds() < c.from) c.cursor->Next();
    c.lastEventSeconds = c.from;
    c.position = c.from;
    c.startedUs = 0;
    c.finished = false;
    c.finishedUs = 0;
    c.mode = Core::Mode::Preparing;
    std::lock_guard<std::mutex> link(c.linkLock);
    if (c.link == Core::Link::NotYet) Core::StartConnecting(m_core);
}

void MidiPortOutput::Halt() {
    Core& c = *m_core;
    std::lock_guard<std::mutex> hold(c.lock);
    // Halted already: what is still queued is that halt's silence, which must go out (a
    // Stop and the output let go at once, as a stop signal does, would drop it).
    if (c.mode == Core::Mode::Idle) return;
    c.immediate.clear();
    AddSilence(&c.immediate, false);
    c.mode = Core::Mode::Idle;
}

double MidiPortOutput::Position() const { return m_core->position; }
int64_t MidiPortOutput::StartedUs() const { return m_core->startedUs; }
bool MidiPortOutput::Finished() const { return m_core->finished; }
int64_t MidiPortOutput::FinishedUs() const { return m_core->finishedUs; }
double MidiPortOutput::FinishedSeconds() const { return m_core->finishedSeconds; }
MidiPortOutput::Fault MidiPortOutput::CurrentFault() const { return Fault(m_core->fault.load()); }

void MidiPortOutput::SetNews(std::function<void()> news) {
    std::lock_guard<std::mutex> hold(m_core->newsLock);
    m_core->news = std::move(news);
}

}  // namespace media
