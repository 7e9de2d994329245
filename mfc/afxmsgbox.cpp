#include "mfc/afxwin.h"

#include "mfc/detail/module_resources.h"
#include "mfc/detail/qt_glue.h"

#include <QWidget>

#include <cstring>

namespace {

// The framework's own strings, in the language of its cause texts.
const char* frameworkString(UINT id)
{
    switch (id) {
    case AFX_IDP_NO_ERROR_AVAILABLE: return "沒有可用的錯誤訊息.";
    case AFX_IDP_INTERNAL_FAILURE: return "應用程式內部發生錯誤.";
    default: return nullptr;
    }
}

// The box's owner: the main window while it is on screen.
HWND mainWindow()
{
    CWinApp* app = AfxGetApp();
    CWnd* main = app ? app->m_pMainWnd : nullptr;
    QWidget* widget = main ? mfc::detail::widget(main->m_hWnd) : nullptr;
    return widget && widget->isVisible() ? mfc::detail::handle(widget) : nullptr;
}

} // namespace

int AfxLoadString(UINT id, LPTSTR buffer, UINT maxLength)
{
    const char* text = nullptr;
    if (auto found = mfc::detail::findResource(mfc::detail::moduleResources().strings, int(id)))
        text = found->text;
    else
        text = frameworkString(id);
    if (!text) {
        AfxCopyMessage("", buffer, maxLength);
        return 0;
    }
    AfxCopyMessage(text, buffer, maxLength);
    return buffer ? int(std::strlen(buffer)) : 0;
}

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT)
{
    if ((type & MB_ICONMASK) == 0) {
        const UINT buttons = type & MB_TYPEMASK;
        type |= (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? MB_ICONQUESTION : MB_ICONEXCLAMATION;
    }
    HWND owner = mainWindow();
    // With no window on screen the box still holds up the program until answered.
    if (!owner && (type & MB_MODEMASK) == MB_APPLMODAL)
        type |= MB_TASKMODAL;
    return MessageBoxA(owner, prompt, m_pszAppName, type);
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId)
{
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(text, type, helpId);
    // No application object: the same box, captioned with the executable's name.
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONEXCLAMATION;
    const std::string caption = mfc::detail::executableBaseName();
    return MessageBoxA(nullptr, text, caption.c_str(), type | MB_TASKMODAL);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId)
{
    char text[1024];
    AfxLoadString(stringId, text, sizeof text);
    return AfxMessageBox(text, type, helpId == UINT(-1) ? stringId : helpId);
}

int CException::ReportError(UINT type, UINT messageId) const
{
    char text[512];
    if (GetErrorMessage(text, sizeof text))
        return AfxMessageBox(text, type);
    return AfxMessageBox(messageId ? messageId : AFX_IDP_NO_ERROR_AVAILABLE, type);
}
