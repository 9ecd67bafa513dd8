/*
 * A modal dialog with one check box; pressing OK reads the box back into m_bOnlyOnce and stores it
 * in the settings, while Cancel stores nothing.
 */
#include "mainwindow/InputHintDialog.h"

#include "platform/DataExchange.h"
#include "platform/WinApp.h"
#include "res/ResourceIds.h"
#include "settings/Settings.h"

BEGIN_MESSAGE_MAP(InputHintDialog, CDialog)
END_MESSAGE_MAP()

InputHintDialog::InputHintDialog() : CDialog(IDD_INPUT_HINT) {}

void InputHintDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, IDC_ONLY_ONCE, m_bOnlyOnce);
}

BOOL InputHintDialog::OnInitDialog() {
    // The box starts ticked: the framework puts the member into it.
    CDialog::OnInitDialog();
    return TRUE;
}

void InputHintDialog::OnOK() {
    // UpdateData(TRUE) must run first so that the stored value is the box's state rather than the
    // member's starting one.
    UpdateData(TRUE);
    AfxGetApp()->WriteProfileInt(kSettingsSection, kKeyHintOnlyOnce, m_bOnlyOnce);
    CDialog::OnOK();
}
