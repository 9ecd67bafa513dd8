/*
 * Lets the user choose between the built-in synthesiser and the system's MIDI ports, which are
 * listed on a background thread. OnInitDialog shows only the built-in entry, disables OK and calls
 * AskForMidiOutputs. The worker fills the shared MidiOutputsAnswer under its mutex and posts
 * WM_MIDI_OUTPUTS_LISTED. WindowProc passes that message to OnListed, which adds the ports,
 * selects the remembered one and enables OK.
 */
#include "mainwindow/MidiOutputDialog.h"

#include <algorithm>

#include "media/Background.h"
#include "media/midi/MidiPort.h"
#include "platform/DataExchange.h"
#include "res/ResourceIds.h"

BEGIN_MESSAGE_MAP(MidiOutputDialog, CDialog)
END_MESSAGE_MAP()

MidiOutputDialog::MidiOutputDialog(const std::string& current) : CDialog(IDD_MIDI_OUTPUT), m_chosen(current) {}

void MidiOutputDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_MIDI_OUTPUT_LIST, m_list);
    DDX_Control(dx, IDC_MIDI_OUTPUT_NOTE, m_note);
}

bool MidiOutputsAnswer::Take(std::vector<std::string>* found, std::string* why) {
    std::lock_guard<std::mutex> hold(lock);
    // Until the worker sets done, nothing is copied, and the caller waits for the posted message.
    if (!done) return false;
    *found = ports;
    *why = problem;
    return true;
}

std::shared_ptr<MidiOutputsAnswer> AskForMidiOutputs(HWND window) {
    auto answer = std::make_shared<MidiOutputsAnswer>();
    // The lambda holds its own shared_ptr, so the answer outlives a dialog that drops its copy
    // first.
    media::RunInBackground([answer, window] {
        std::string problem;
        std::vector<std::string> ports = media::ListMidiOutputPorts(&problem);
        {
            std::lock_guard<std::mutex> hold(answer->lock);
            answer->ports = std::move(ports);
            answer->problem = std::move(problem);
            answer->done = true;
        }
        ::PostMessage(window, WM_MIDI_OUTPUTS_LISTED, 0, 0);
    });
    return answer;
}

BOOL MidiOutputDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // The list fills once the system answers (at once, or within 3 s saying why it cannot);
    // until then only the built-in synthesiser can be chosen, and OK waits.
    m_list.AddString(kBuiltInSynthesiser);
    m_list.SetCurSel(0);
    m_note.SetWindowText("Looking for the MIDI inputs of the system...");
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
    m_answer = AskForMidiOutputs(m_hWnd);
    return TRUE;
}

LRESULT MidiOutputDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_MIDI_OUTPUTS_LISTED) OnListed();
    return CDialog::WindowProc(msg, wParam, lParam);
}

void MidiOutputDialog::OnListed() {
    std::string problem;
    // A repeated message finds m_answer null and is ignored; the reset also tells OnOK that the
    // list is in.
    if (!m_answer || !m_answer->Take(&m_ports, &problem)) return;
    m_answer.reset();
    if (!problem.empty()) m_ports.clear();
    for (const std::string& port : m_ports) m_list.AddString(port.c_str());
    auto chosen = std::find(m_ports.begin(), m_ports.end(), m_chosen);
    // Entry 0 is the built-in synthesiser, so port index 2 is entry 3.
    m_list.SetCurSel(chosen == m_ports.end() ? 0 : static_cast<int>(chosen - m_ports.begin()) + 1);
    // The built-in synthesiser is what plays when the remembered input is not listed.
    std::string note;
    if (!m_chosen.empty() && chosen == m_ports.end())
        note = "The MIDI output \"" + m_chosen + "\" is not there now: the built-in synthesiser plays.";
    if (!problem.empty()) note += (note.empty() ? "" : "\n") + problem;
    m_note.SetWindowText(note.c_str());
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
}

void MidiOutputDialog::OnOK() {
    if (m_answer) return;  // Enter before the list is in: nothing to choose from yet
    int selected = m_list.GetCurSel();
    // Entry 0, or -1 when nothing is selected, gives ""; entry k gives m_ports[k-1].
    m_chosen = selected > 0 ? m_ports[static_cast<size_t>(selected) - 1] : std::string();
    CDialog::OnOK();
}
