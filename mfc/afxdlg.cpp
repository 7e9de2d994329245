#include "mfc/afxwin.h"

#include "mfc/detail/dialog_window.h"
#include "mfc/detail/module_resources.h"
#include "mfc/detail/qt_glue.h"

#include <QEventLoop>
#include <QWidget>

#include <memory>

// clang-format off
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    {WM_INITDIALOG, 0, 0, [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {
         return static_cast<CDialog*>(target)->OnInitDialog();
     }},
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()
// clang-format on

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_nIDTemplate(templateId), m_pParentWnd(parent)
{
}

INT_PTR CDialog::DoModal()
{
    const mfc::detail::DialogTemplate* t =
        mfc::detail::findResource(mfc::detail::moduleResources().dialogs, int(m_nIDTemplate));
    if (!t || m_hWnd)
        return -1;
    mfc::detail::ensureGui();

    QWidget* owner = m_pParentWnd ? mfc::detail::widget(m_pParentWnd->m_hWnd) : nullptr;
    auto window = std::make_unique<mfc::detail::DialogWindow>(*this, *t, owner);
    Attach(mfc::detail::handle(window.get()));
    m_ended = false;
    m_nModalResult = -1;

    const LRESULT focusFirst = SendMessage(WM_INITDIALOG, 0, 0);
    if (!m_ended) {
        // An unowned dialog that the template leaves at 0, 0 is centred in the work
        // area; once on screen, again with its frame's real size.
        const bool centre = (t->style & DS_CENTER) || (!owner && t->x == 0 && t->y == 0);
        if (centre)
            window->centreInWorkArea();
        if (t->style & WS_VISIBLE)
            window->show();
        if (centre)
            window->centreInWorkArea();
        window->raise();
        window->activateWindow();
        if (focusFirst)
            window->focusFirstTabStop();
        QEventLoop loop;
        m_modalLoop = &loop;
        if (!m_ended)
            loop.exec();
        m_modalLoop = nullptr;
    }

    // The window goes; the application no longer has it as its main window.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    Detach();
    window.reset();
    return m_nModalResult;
}

void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    m_ended = true;
    // The window goes out of sight at once; the loop ends, and the window with
    // it, once the handler that asked has returned.
    if (QWidget* window = mfc::detail::widget(m_hWnd))
        window->hide();
    if (m_modalLoop)
        static_cast<QEventLoop*>(m_modalLoop)->exit(0);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(UINT id, int code)
{
    if (CWnd::OnCmdMsg(id, code))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(id, code) : FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        // A dialog's close box is its Cancel button.
        return WindowProc(WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), WORD(BN_CLICKED)),
                          reinterpret_cast<LPARAM>(GetDlgItem(m_hWnd, IDCANCEL)));
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
