#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr int kAnswerTimeoutMs = 5000;
constexpr size_t kMaxMessage = 8192;

// The listening socket of the first launch, closed and removed when the program ends.
struct Listener {
    int fd = -1;
    std::string path;
    std::function<void(const std::string&)> receive;
    ~Listener() {
        if (fd >= 0) {
            close(fd);
            unlink(path.c_str());
        }
    }
};
Listener g_listener;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The session's display, so programs on two displays of one user do not meet.
std::string DisplayTag() {
    const char* display = g_getenv("WAYLAND_DISPLAY");
    if (!display || !*display) display = g_getenv("DISPLAY");
    std::string tag = display && *display ? display : "none";
    for (char& c : tag)
        if (!g_ascii_isalnum(c)) c = '_';
    return tag;
}

// False when the path does not fit a socket address (108 bytes on Linux): cut short, it
// would name a file in another folder.
bool AddressOf(const std::string& path, sockaddr_un* address) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof(address->sun_path)) return false;
    memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool WaitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    int n;
    do n = poll(&p, 1, kAnswerTimeoutMs);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

// Sends the file to the running program and waits for its answer. False when nothing
// listens there, or it did not answer.
bool HandOver(const std::string& path, const std::string& file, bool* listening) {
    *listening = false;
    sockaddr_un address;
    if (!AddressOf(path, &address)) return false;
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 || connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
    *listening = true;
    std::string message = file + "\n";
    if (send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) return false;
    char answer[4] = {};
    return WaitFor(fd.get(), POLLIN) && recv(fd.get(), answer, 3, 0) == 3 && strcmp(answer, "OK\n") == 0;
}

gboolean OnLaunch(gint fd, GIOCondition, gpointer) {
    Fd client(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.get() < 0) return G_SOURCE_CONTINUE;
    std::string message;
    char buffer[512];
    // A launch sends one line at once; one that stalls is dropped after the time limit.
    while (message.find('\n') == std::string::npos && message.size() < kMaxMessage && WaitFor(client.get(), POLLIN)) {
        ssize_t n = recv(client.get(), buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        message.append(buffer, static_cast<size_t>(n));
    }
    size_t end = message.find('\n');
    if (end == std::string::npos) return G_SOURCE_CONTINUE;
    send(client.get(), "OK\n", 3, MSG_NOSIGNAL);
    message.resize(end);
    if (g_listener.receive) g_listener.receive(message);
    return G_SOURCE_CONTINUE;
}

}  // namespace

LaunchRole ClaimSingleInstance(const std::string& program, const std::string& file, std::function<void(const std::string& file)> receive) {
    std::string base = std::string(g_get_user_runtime_dir()) + "/" + program + "-" + DisplayTag();
    std::string path = base + ".socket";
    sockaddr_un address;
    // A runtime folder too deep for a socket address: no window can be found or listen there.
    if (!AddressOf(path, &address)) return LaunchRole::Alone;
    // Two launches at the same moment decide one after the other.
    Fd lock(open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() >= 0) flock(lock.get(), LOCK_EX);
    bool listening = false;
    if (HandOver(path, file, &listening)) return LaunchRole::HandedOver;
    if (listening) return LaunchRole::Alone;
    // Nothing answers there: the socket, if any, is left from a program that ended.
    unlink(path.c_str());
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0 || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd.get(), 8) != 0)
        return LaunchRole::Alone;
    g_listener.fd = fd.release();
    g_listener.path = path;
    g_listener.receive = std::move(receive);
    g_unix_fd_add(g_listener.fd, G_IO_IN, OnLaunch, nullptr);
    return LaunchRole::First;
}

}  // namespace platform
