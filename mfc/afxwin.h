// The application framework: the application object, windows, dialogs built
// from their templates, controls, data exchange, painting and message boxes.
#pragma once

#include "mfc/afxexcept.h"
#include "mfc/afxmsg.h"
#include "mfc/afxres.h"
#include "mfc/afxstr.h"
#include "mfc/windef.h"
#include "mfc/winuser.h"

#include <memory>
#include <string>

using INT_PTR = std::intptr_t;

class CDataExchange;
class CDC;
class COccManager;

namespace mfc::detail {
struct WindowWatch;
}

class CRect : public RECT {
public:
    CRect() = default;
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
};

// A window. m_hWnd is the widget it stands for (null while it has none).
class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Attaches this object to the parent's existing control with that id.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // Sends a message straight to this window's procedure, inside the
    // framework's guard, and returns its result.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    void GetWindowText(CString& text) const;
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;
    BOOL IsIconic() const;
    void GetClientRect(LPRECT rect) const;

    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // The window procedure: the message map first, then the default processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual void DoDataExchange(CDataExchange* dx);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    void OnPaint();

private:
    // Forgets the window when it is destroyed before this object.
    std::unique_ptr<mfc::detail::WindowWatch> m_destroyed;
};

// Calls wnd's window procedure inside the framework's guard: an exception that
// escapes a handler is reported by the application and never goes further.
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The framework's report of such an exception when no application object does it:
// a memory exception in a system-modal box with the exclamation icon, any other
// with the stop icon; a command then counts as handled.
LRESULT AfxProcessWndProcException(CException* e, const MSG* msg);

class CEdit : public CWnd {};
class CButton : public CWnd {};

// A device context: the painter of the window being painted.
class CDC {
public:
    CDC() = default;
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return HDC(this); }
    static CDC* FromHandle(HDC hdc) { return static_cast<CDC*>(hdc); }

    BOOL DrawIcon(int x, int y, HICON icon);

    // The painter this context draws with; null when there is nothing to paint on.
    void* painter() const { return m_painter; }

protected:
    void* m_painter = nullptr;
};

// Painting one WM_PAINT: begins on construction, ends on destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

private:
    HWND m_hWnd;
};

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Attaches control to the dialog's control id, once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Creates the dialog from its template, runs it until EndDialog and returns
    // the end code (-1 when the dialog could not be created).
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    void EndDialog(int result);

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Commands the dialog does not handle go on to the application object.
    BOOL OnCmdMsg(UINT id, int code) override;

    virtual void OnOK();
    virtual void OnCancel();

protected:
    UINT m_nIDHelp;
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    int m_nModalResult = -1;
    bool m_ended = false;
    void* m_modalLoop = nullptr;
};

class CWinApp : public CCmdTarget {
public:
    // A null name makes the executable's base name the application's name.
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    // Reports an exception that escaped a message handler; the result stands
    // for the message's (TRUE for a command: it counts as handled).
    virtual LRESULT ProcessWndProcException(CException* e, const MSG* msg);
    virtual int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId);

    // Icon group id at the system's large-icon size; shared, never released.
    HICON LoadIcon(UINT id) const;
    BOOL Enable3dControlsStatic();

    // The framework's Help command handler.
    void OnHelp();
    // Takes the application's title string, if the program has one and the
    // constructor was given no name.
    void SetCurrentHandles();

    CWnd* m_pMainWnd = nullptr;
    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    bool m_nameGiven = false;
    std::string m_appName;
    std::string m_exeName;
    std::string m_helpFilePath;
};

CWinApp* AfxGetApp();

// The framework's start-up before InitInstance (the QApplication exists).
void AfxWinInit();

// Shows an application message box: the application's name as caption, modal to
// the main window; a type without an icon gets the exclamation icon.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = UINT(-1));

void AfxEnableControlContainer(COccManager* manager = nullptr);
