#pragma once
// Which synthesiser plays MIDI files: the built-in one with the SoundFont, or another
// synthesiser's MIDI input as the system lists them when the dialog opens.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AfxControls.h"
#include "platform/Dialog.h"

// The list's first entry.
inline constexpr const char* kBuiltInSynthesiser = "Built-in synthesiser (SoundFont)";

// The system's MIDI inputs, asked for on a thread of its own so that a server that hangs
// holds up no window: `window` gets WM_MIDI_OUTPUTS_LISTED once the answer is in.
struct MidiOutputsAnswer {
    std::mutex lock;
    bool done = false;
    std::vector<std::string> ports;
    std::string problem;
    // The answer once it is in; false until then.
    bool Take(std::vector<std::string>* ports, std::string* problem);
};
std::shared_ptr<MidiOutputsAnswer> AskForMidiOutputs(HWND window);

class MidiOutputDialog : public CDialog {
public:
    // `current`: the MIDI input chosen before, "" for the built-in synthesiser.
    explicit MidiOutputDialog(const std::string& current);
    ~MidiOutputDialog() override = default;

    // After IDOK: the MIDI input chosen, "" for the built-in synthesiser.
    const std::string& Chosen() const { return m_chosen; }

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    // Fills the list once the system has answered.
    void OnListed();

    std::shared_ptr<MidiOutputsAnswer> m_answer;
    std::string m_chosen;
    std::vector<std::string> m_ports;  // the list's entries after the first
    CComboBox m_list;
    CStatic m_note;
};
