/*
 * Opens a JACK client through PipeWire's JACK library, loaded at run time, with one MIDI input. It
 * records each event reaching that input with its absolute frame time. The process callback runs
 * on the server's thread and appends to a fixed array. It publishes the count with a release
 * store, and Arrivals reads it with an acquire load and copies that many entries. LoadApi resolves
 * the functions once per process and gives nothing unless every one was found. Outputs lists MIDI
 * output ports, and ListenTo connects one of them to the input.
 */
#include "tests/support/JackMidiListener.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <mutex>

namespace support {

#ifdef __SANITIZE_THREAD__
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;  // ThreadSanitizer refuses RTLD_DEEPBIND
#else
// RTLD_DEEPBIND makes the loaded library resolve to its own symbols before same-named ones already
// in the process, such as a system libjack's.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

// The functions used, from PipeWire's JACK library: the system's libjack would look for a
// JACK server, and this run has none.
struct JackMidiListener::Api {
    // Each field has the exact type of the JACK header's function, so every call through it is
    // checked against the header.
    decltype(&jack_client_open) client_open;
    decltype(&jack_client_close) client_close;
    decltype(&jack_activate) activate;
    decltype(&jack_deactivate) deactivate;
    decltype(&jack_set_process_callback) set_process_callback;
    decltype(&jack_port_register) port_register;
    decltype(&jack_port_name) port_name;
    decltype(&jack_port_get_buffer) port_get_buffer;
    decltype(&jack_get_ports) get_ports;
    decltype(&jack_free) free;
    decltype(&jack_connect) connect;
    decltype(&jack_get_sample_rate) get_sample_rate;
    decltype(&jack_last_frame_time) last_frame_time;
    decltype(&jack_midi_get_event_count) midi_get_event_count;
    decltype(&jack_midi_event_get) midi_event_get;
};

JackMidiListener::JackMidiListener(const std::string& name) {
    m_api = LoadApi(&m_problem);
    if (!m_api) return;
    // 65536 slots are made before the client exists, so the callback never allocates; events
    // beyond them are dropped.
    m_arrivals.resize(1 << 16);
    jack_status_t status{};
    // JackNoStartServer makes the open fail instead of launching a server.
    jack_client_t* client = m_api->client_open(name.c_str(), JackNoStartServer, &status);
    if (!client) {
        m_problem = "no JACK client could be opened (status " + std::to_string(int(status)) + ")";
        return;
    }
    jack_port_t* input = m_api->port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    m_rate = m_api->get_sample_rate(client);
    // Set before the server's thread starts, which only reads them.
    m_input = input;
    m_client = client;
    // The callback has to be set before activate. On any failure the client is closed and
    // `m_client` is cleared, so the destructor, Outputs and ListenTo do nothing.
    if (!input || m_api->set_process_callback(client, &JackMidiListener::Process, this) != 0 || m_api->activate(client) != 0) {
        m_problem = "the MIDI input could not be set up";
        m_api->client_close(client);
        m_client = nullptr;
    }
}

JackMidiListener::~JackMidiListener() {
    if (!m_client) return;
    auto* client = static_cast<jack_client_t*>(m_client);
    // Deactivating first stops the process callback before the client is closed.
    m_api->deactivate(client);
    m_api->client_close(client);
}

int JackMidiListener::Process(uint32_t frames, void* arg) {
    auto* self = static_cast<JackMidiListener*>(arg);
    const Api& api = *self->m_api;
    auto* client = static_cast<jack_client_t*>(self->m_client);
    self->m_cycleFrames.store(frames);
    void* buffer = api.port_get_buffer(static_cast<jack_port_t*>(self->m_input), frames);
    // The cycle's first frame plus each event's offset gives its absolute frame: a cycle starting
    // at 48000 with an event at offset 128 gives 48128.
    uint32_t start = api.last_frame_time(client);
    // Relaxed is enough here because only this thread writes the count.
    size_t count = self->m_count.load(std::memory_order_relaxed);
    for (uint32_t i = 0, n = api.midi_get_event_count(buffer); i < n && count < self->m_arrivals.size(); ++i) {
        jack_midi_event_t event;
        // An event that cannot be read is skipped and takes no slot.
        if (api.midi_event_get(&event, buffer, i) != 0) continue;
        Arrival& a = self->m_arrivals[count++];
        a.frame = start + event.time;
        a.size = uint32_t(event.size);
        // Only the first three bytes are kept, padded with zeros, while `size` keeps the real
        // length: a two-byte message gets bytes[2] = 0.
        for (size_t k = 0; k < 3; ++k) a.bytes[k] = k < event.size ? event.buffer[k] : 0;
    }
    // The release store pairs with the acquire load in Arrivals, so the slots filled before it are
    // seen complete.
    self->m_count.store(count, std::memory_order_release);
    return 0;
}

std::vector<std::string> JackMidiListener::Outputs(const std::string& pattern) const {
    std::vector<std::string> ports;
    if (!m_client) return ports;
    // A null list means no port matched; a non-null list is freed with JACK's own free.
    if (const char** names = m_api->get_ports(static_cast<jack_client_t*>(m_client), pattern.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
        for (const char** name = names; *name; ++name) ports.push_back(*name);
        m_api->free(names);
    }
    return ports;
}

bool JackMidiListener::ListenTo(const std::string& port) {
    if (!m_client) return false;
    auto* client = static_cast<jack_client_t*>(m_client);
    // The source port is connected to this input's full name; JACK returns 0 on success.
    return m_api->connect(client, port.c_str(), m_api->port_name(static_cast<jack_port_t*>(m_input))) == 0;
}

std::vector<JackMidiListener::Arrival> JackMidiListener::Arrivals() const {
    size_t count = m_count.load(std::memory_order_acquire);
    // Only the slots published so far are copied; events that arrive later need another call.
    return std::vector<Arrival>(m_arrivals.begin(), m_arrivals.begin() + long(count));
}

const JackMidiListener::Api* JackMidiListener::LoadApi(std::string* problem) {
    // The statics and call_once make the loading happen once per process; later calls only read
    // the result.
    static std::once_flag once;
    static JackMidiListener::Api api;
    static bool loaded = false;
    std::call_once(once, [] {
        // Beside the system's libraries, as the distribution installs it.
        std::vector<std::string> dirs;
        Dl_info info;
        // The folder of the library that provides dlopen is tried first:
        // "/usr/lib/x86_64-linux-gnu/libc.so.6" gives "/usr/lib/x86_64-linux-gnu".
        if (dladdr(reinterpret_cast<void*>(&dlopen), &info) && info.dli_fname) {
            std::string dir = info.dli_fname;
            dirs.push_back(dir.substr(0, dir.rfind('/')));
        }
        for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"}) dirs.push_back(dir);
        void* handle = nullptr;
        // The first folder whose library opens is used; the handle is kept open, so the function
        // pointers stay valid.
        for (size_t i = 0; i < dirs.size() && !handle; ++i)
            handle = dlopen((dirs[i] + "/pipewire-0.3/jack/libjack.so.0").c_str(), kOpenFlags);
        if (!handle) return;
        bool complete = true;
        auto get = [&](auto& field, const char* name) {
            // The generic lambda casts dlsym's result to the field's own pointer type and clears
            // `complete` once any symbol is missing.
            field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(dlsym(handle, name));
            complete = complete && field;
        };
        get(api.client_open, "jack_client_open");
        get(api.client_close, "jack_client_close");
        get(api.activate, "jack_activate");
        get(api.deactivate, "jack_deactivate");
        get(api.set_process_callback, "jack_set_process_callback");
        get(api.port_register, "jack_port_register");
        get(api.port_name, "jack_port_name");
        get(api.port_get_buffer, "jack_port_get_buffer");
        get(api.get_ports, "jack_get_ports");
        get(api.free, "jack_free");
        get(api.connect, "jack_connect");
        get(api.get_sample_rate, "jack_get_sample_rate");
        get(api.last_frame_time, "jack_last_frame_time");
        get(api.midi_get_event_count, "jack_midi_get_event_count");
        get(api.midi_event_get, "jack_midi_event_get");
        loaded = complete;
    });
    // `problem` is set on every call while loading has failed, with the same message whether the
    // library or one of its functions was missing.
    if (!loaded) *problem = "PipeWire's JACK library (pipewire-jack) is not installed";
    return loaded ? &api : nullptr;
}

}  // namespace support
