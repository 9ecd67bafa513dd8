#include "platform/Application.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Scoped.h"

namespace platform {

namespace {

struct Launches {
    const std::function<int()>& run;
    const std::function<void(const std::string&)>& receive;
    bool running = false;
    int status = 0;

    // The first launch's own request runs the window; later ones reach it while it runs.
    void Take(const std::string& file) {
        if (running) {
            if (receive) receive(file);
            return;
        }
        running = true;
        status = run();
    }
};

void OnActivate(GApplication*, gpointer data) { static_cast<Launches*>(data)->Take(""); }

void OnOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
    // A name is bytes: the path comes back as it was given, UTF-8 or not.
    Scoped<char, g_free> path(count > 0 ? g_file_get_path(files[0]) : nullptr);
    static_cast<Launches*>(data)->Take(path ? path.get() : "");
}

// Cancels a registration that waits longer than a running window takes to answer: a window
// that cannot answer (stopped, hung) must not hold up a launch for the bus's 25 seconds.
class RegistrationDeadline {
public:
    explicit RegistrationDeadline(GCancellable* cancellable)
        : m_thread([this, cancellable]() {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::milliseconds(kAnswerMs), [this]() { return m_finished; })) g_cancellable_cancel(cancellable);
          }) {}
    ~RegistrationDeadline() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    RegistrationDeadline(const RegistrationDeadline&) = delete;
    RegistrationDeadline& operator=(const RegistrationDeadline&) = delete;

private:
    static constexpr int kAnswerMs = 5000;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;  // last: it starts once the rest is ready
};

}  // namespace

int RunAsApplication(const std::string& file, const std::function<int()>& run, const std::function<void(const std::string& file)>& receive) {
    Scoped<GApplication, g_object_unref> app(g_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN));
    Launches launches{run, receive};
    g_signal_connect(app.get(), "activate", G_CALLBACK(OnActivate), &launches);
    g_signal_connect(app.get(), "open", G_CALLBACK(OnOpen), &launches);
    Scoped<GCancellable, g_object_unref> cancellable(g_cancellable_new());
    GError* error = nullptr;
    bool registered;
    {
        RegistrationDeadline deadline(cancellable.get());
        registered = g_application_register(app.get(), cancellable.get(), &error);
    }
    if (!registered) {
        // A window runs but does not answer: this launch runs a window of its own, as it
        // would without a bus.
        fprintf(stderr, "sonovert: the running window does not answer (%s); this one opens on its own\n", error ? error->message : "");
        g_clear_error(&error);
        return run();
    }
    // Only the file goes through the application's own command line: the program's options
    // are the program's.
    std::vector<char*> argv{const_cast<char*>("sonovert")};
    if (!file.empty()) argv.push_back(const_cast<char*>(file.c_str()));
    argv.push_back(nullptr);
    int status = g_application_run(app.get(), static_cast<int>(argv.size()) - 1, argv.data());
    return launches.running ? launches.status : status;
}

}  // namespace platform
