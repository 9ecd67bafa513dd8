/*
 * Hands a job to the default main context as an idle source that runs once at default priority.
 */
#include "media/MainQueue.h"

#include <glib.h>

namespace media {

void QueueOnMainContext(std::function<void()> job) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The job moves to the heap; the destroy notify deletes it after the source removes itself.
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace media
