// The main dialog: an edit box for the file name and a button that hands the
// file to the first receiver that connects.
#pragma once

#include "mfc/afxwin.h"

class CQuorlanDlg : public CDialog {
public:
    explicit CQuorlanDlg(CWnd* pParent = NULL);
    ~CQuorlanDlg() override;

    CEdit m_editFileName;
    CButton m_buttonSend;

protected:
    HICON m_hIcon;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnButtonSend();

    DECLARE_MESSAGE_MAP()
};
