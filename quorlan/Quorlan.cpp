#include "Quorlan.h"

#include "QuorlanDlg.h"
#include "resource.h"

#include "mfc/afxsock.h"

BEGIN_MESSAGE_MAP(CQuorlanApp, CWinApp)
    ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// No name of its own: the application is called after its executable.
CQuorlanApp::CQuorlanApp() : CWinApp(NULL) {}

CQuorlanApp::~CQuorlanApp() {}

CQuorlanApp theApp;

BOOL CQuorlanApp::InitInstance()
{
    if (!AfxSocketInit(NULL)) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED, MB_OK);
        return FALSE;
    }

    AfxEnableControlContainer(NULL);
    Enable3dControlsStatic();

    CQuorlanDlg dlg(NULL);
    m_pMainWnd = &dlg;
    INT_PTR nResponse = dlg.DoModal();
    (void)nResponse; // however the dialog ended, the program ends with it

    return FALSE;
}
