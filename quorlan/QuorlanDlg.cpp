/*
 * Binds the dialog's two controls, draws its icon and turns a click into one blocking transfer.
 * The base OnInitDialog runs DoDataExchange, which must attach the members before a handler uses
 * them. One icon, loaded at construction, serves the window, the minimised drawing and the drag
 * cursor.
 */
#include "QuorlanDlg.h"

#include "Quorlan.h"
#include "SendFileToRemoteRecipient.h"
#include "resource.h"

CQuorlanDlg::CQuorlanDlg(CWnd* pParent) : CDialog(IDD_QUORLAN_DIALOG, pParent)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CQuorlanDlg::~CQuorlanDlg() {}

void CQuorlanDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_FILENAME, m_editFileName);
    DDX_Control(pDX, IDC_BUTTON_SEND, m_buttonSend);
}

BEGIN_MESSAGE_MAP(CQuorlanDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BUTTON_SEND, OnButtonSend)
END_MESSAGE_MAP()

BOOL CQuorlanDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);  // big icon
    SetIcon(m_hIcon, FALSE); // small icon

    return TRUE; // the focus goes to the first tab stop, the send button
}

// While minimised the dialog draws its icon in the middle of its client area.
void CQuorlanDlg::OnPaint()
{
    if (IsIconic()) {
        // Constructing the paint DC validates the update region; without it WM_PAINT would keep
        // coming.
        CPaintDC dc(this);

        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        // The +1 rounds an odd gap up: width 37 and icon 32 give 6 / 2 = 3.
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;

        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CQuorlanDlg::OnQueryDragIcon()
{
    return (HCURSOR)m_hIcon;
}

void CQuorlanDlg::OnButtonSend()
{
    CString fileName;
    m_editFileName.GetWindowText(fileName);
    // The name goes on unchecked, since the transfer reports one that matches nothing; the handler
    // returns only when the transfer ends.
    SendFileToRemoteRecipient(fileName);
}
