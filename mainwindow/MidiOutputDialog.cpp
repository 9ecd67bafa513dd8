#include "mainwindow/MidiOutputDialog.h"

#include <algorithm>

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

BOOL MidiOutputDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // The one wait of this dialog: the listing answers at once, or says why it cannot.
    std::string problem;
    m_ports = media::ListMidiOutputPorts(&problem);
    if (!problem.empty()) m_ports.clear();
    m_list.AddString(kBuiltInSynthesiser);
    for (const std::string& port : m_ports) m_list.AddString(port.c_str());
    auto chosen = std::find(m_ports.begin(), m_ports.end(), m_chosen);
    m_list.SetCurSel(chosen == m_ports.end() ? 0 : static_cast<int>(chosen - m_ports.begin()) + 1);
    // The built-in synthesiser is what plays when the remembered input is not listed.
    std::string note;
    if (!m_chosen.empty() && chosen == m_ports.end())
        note = "The MIDI output \"" + m_chosen + "\" is not there now: the built-in synthesiser plays.";
    if (!problem.empty()) note += (note.empty() ? "" : "\n") + problem;
    m_note.SetWindowText(note.c_str());
    return TRUE;
}

void MidiOutputDialog::OnOK() {
    int selected = m_list.GetCurSel();
    m_chosen = selected > 0 ? m_ports[static_cast<size_t>(selected) - 1] : std::string();
    CDialog::OnOK();
}
