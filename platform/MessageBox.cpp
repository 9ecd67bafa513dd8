/*
 * Shows a GTK message dialog and blocks in a nested loop until it is answered, mapping the MB_
 * icon bits to a GTK message type and the button bits to buttons whose responses are the ID
 * answers themselves. The test hook may answer after a delay it chooses, through the same response
 * path a click uses. Closing the window counts as the box's cancel answer, and 0 is returned when
 * a quit ends the loop first.
 */
#include "platform/MessageBox.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/MessageLoop.h"
#include "platform/TestHooks.h"
#include "platform/WinApp.h"
#include "platform/WindowObject.h"

namespace {

struct BoxState {
    int result = 0;
    bool done = false;
};

// Drops every carriage return, so CRLF line ends show as plain line breaks.
std::string DisplayText(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '\r') out += *p;
    // A file name in the text is shown by its display name when it is not UTF-8.
    return platform::ShownText(out);
}

}  // namespace

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace platform;
    // A null caption is shown as "Error".
    if (!caption) caption = "Error";
    int testAnswer = 0;
    int testDelayMs = 0;
    bool answeredByTest =
        g_testHooks && g_testHooks->MessageBoxShown(ShownBox{owner, caption, text ? text : "", type}, &testAnswer, &testDelayMs);

    GtkWindow* parent = nullptr;
    // Only a top-level owner becomes the parent, and only then is the dialog modal to it.
    if (WindowObject* o = FromHandle(owner))
        if (o->kind == WindowKind::TopLevel) parent = GTK_WINDOW(o->widget);
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    // Bits 0xF0 hold the icon; any other value keeps GTK_MESSAGE_OTHER.
    switch (type & 0xF0) {
    case MB_ICONERROR: kind = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: kind = GTK_MESSAGE_QUESTION; break;
    case MB_ICONWARNING: kind = GTK_MESSAGE_WARNING; break;
    case MB_ICONINFORMATION: kind = GTK_MESSAGE_INFO; break;
    default: break;
    }
    GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0), kind, GTK_BUTTONS_NONE, "%s",
                                               DisplayText(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), platform::ShownText(caption).c_str());
    // Bits 0x0F hold the buttons; kinds not handled get a single OK.
    switch (type & 0xF) {
    case MB_OKCANCEL: gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_OK", IDOK, "_Cancel", IDCANCEL, nullptr); break;
    case MB_YESNO: gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", IDYES, "_No", IDNO, nullptr); break;
    default: gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", IDOK); break;
    }
    // The answer that closing the window stands for: MB_YESNO gives IDNO, MB_OKCANCEL gives
    // IDCANCEL, and otherwise IDOK.
    int cancelAnswer = (type & 0xF) == MB_YESNO ? IDNO : (type & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
    BoxState state;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                         auto* s = static_cast<BoxState*>(data);
                         s->result = response;
                         s->done = true;
                     }),
                     &state);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));

    // Lives on this frame until after the loop. The callback zeroes source, so it is removed below
    // only while it has not fired.
    struct PendingAnswer {
        GtkDialog* box;
        int answer;
        guint source;
    } pending{GTK_DIALOG(dialog), testAnswer, 0};
    if (answeredByTest) {
        // The answer comes once the box has really been shown and the loop has run a while.
        pending.source = g_timeout_add(
            static_cast<guint>(testDelayMs),
            [](gpointer d) -> gboolean {
                auto* p = static_cast<PendingAnswer*>(d);
                p->source = 0;
                gtk_dialog_response(p->box, p->answer);
                return G_SOURCE_REMOVE;
            },
            &pending);
    }
    RunModalLoop([&state]() { return state.done; });
    if (pending.source) g_source_remove(pending.source);
    gtk_widget_destroy(dialog);
    if (!state.done) return 0;  // a quit message ended the program while the box was open
    if (state.result == GTK_RESPONSE_DELETE_EVENT) return cancelAnswer;
    return state.result;
}

// Owned by the main window when there is one, with the application's name as caption.
int AfxMessageBox(LPCSTR text, UINT type) {
    CWinApp* app = AfxGetApp();
    HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    return MessageBox(owner, text, app ? app->m_pszAppName.str().c_str() : "", type);
}
