#pragma once
// Which synthesiser plays MIDI files: the built-in one with the SoundFont, or another
// synthesiser's MIDI input as the system lists them when the dialog opens.

#include <string>
#include <vector>

#include "platform/AfxControls.h"
#include "platform/Dialog.h"

// The list's first entry.
inline constexpr const char* kBuiltInSynthesiser = "Built-in synthesiser (SoundFont)";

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
    DECLARE_MESSAGE_MAP()

private:
    std::string m_chosen;
    std::vector<std::string> m_ports;  // the list's entries after the first
    CComboBox m_list;
    CStatic m_note;
};
