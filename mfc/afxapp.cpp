#include "mfc/afxwin.h"

#include "mfc/detail/icons.h"
#include "mfc/detail/qt_glue.h"
#include "os/file.h"

#include <QApplication>

#include <filesystem>

namespace {
CWinApp* theApplication = nullptr;
}

CWinApp* AfxGetApp()
{
    return theApplication;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName)
{
    theApplication = this;
    m_exeName = mfc::detail::executableBaseName();
    // Resources can't be read yet during static initialisation; AfxWinInit looks
    // for the title string once they can.
    m_nameGiven = appName != nullptr;
    m_appName = appName ? appName : m_exeName;
    m_helpFilePath = (std::filesystem::path(mfc::detail::executableDirectory()) / (m_exeName + ".HLP")).string();
    m_pszAppName = m_appName.c_str();
    m_pszExeName = m_exeName.c_str();
}

CWinApp::~CWinApp()
{
    if (theApplication == this)
        theApplication = nullptr;
}

void AfxWinInit()
{
    mfc::detail::ensureGui();
    if (CWinApp* app = AfxGetApp())
        app->SetCurrentHandles();
}

void CWinApp::SetCurrentHandles()
{
    char title[256];
    if (m_nameGiven || AfxLoadString(AFX_IDS_APP_TITLE, title, sizeof title) == 0)
        return;
    m_appName = title;
    m_pszAppName = m_appName.c_str();
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::Run()
{
    QApplication::exec();
    return ExitInstance();
}

int CWinApp::ExitInstance()
{
    return 0;
}

LRESULT CWinApp::ProcessWndProcException(CException* e, const MSG* msg)
{
    return AfxProcessWndProcException(e, msg);
}

HICON CWinApp::LoadIcon(UINT id) const
{
    return mfc::detail::loadIcon(id, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

BOOL CWinApp::Enable3dControlsStatic()
{
    // Qt draws every control in the desktop's style already.
    return TRUE;
}

void CWinApp::OnHelp()
{
    // No help viewer belongs to the program: say so in a box that harms nothing.
    const std::string name = std::filesystem::path(m_helpFilePath).filename().string();
    const std::string text = os::statusOfPath(m_helpFilePath.c_str()) ? "沒有可以顯示說明檔 \"" + name + "\" 的程式。"
                                                                      : "找不到說明檔 \"" + name + "\"。";
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONINFORMATION);
}

void AfxEnableControlContainer(COccManager*)
{
    // The framework's dialogs host no ActiveX controls here.
}
