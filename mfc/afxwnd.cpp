/*
 * Ties CWnd objects to Qt widgets and carries each message from arrival to result. AfxCallWndProc
 * calls WindowProc, which tries OnWndMsg (commands through OnCommand, the rest through the message
 * map) and falls back to DefWindowProc; an exception on the way becomes a report and a result.
 * Control ids and icon handles are kept as properties of the widget, not in the CWnd, so they
 * outlast a Detach.
 */
#include "mfc/afxwin.h"

#include "mfc/detail/icons.h"
#include "mfc/detail/qt_glue.h"

#include <QIcon>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <new>

namespace mfc::detail {
// Keeps the Qt connection type out of afxwin.h, which only declares this struct.
struct WindowWatch {
    QMetaObject::Connection destroyed;
};
} // namespace mfc::detail

namespace {

// Stands in for an exception of a kind the framework does not know.
class CInternalFailure : public CException {};

// Reporting runs application code that may throw too. A second exception is dropped here, and the
// message gets the fixed result: TRUE for WM_COMMAND, 0 otherwise. The first exception, e, still
// belongs to the caller.
LRESULT reportEscaped(CException* e, const MSG& msg)
{
    try {
        if (CWinApp* app = AfxGetApp())
            return app->ProcessWndProcException(e, &msg);
        return AfxProcessWndProcException(e, &msg);
    } catch (CException* again) {
        again->Delete();
    } catch (...) {
    }
    return msg.message == WM_COMMAND ? TRUE : 0;
}

const char* const ControlIdProperty = "afxControlId";

} // namespace

LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const MSG msg{hwnd, message, wParam, lParam};
    LRESULT result = 0;
    try {
        result = wnd->WindowProc(message, wParam, lParam);
    } catch (CException* e) {
        result = reportEscaped(e, msg);
        e->Delete();
    } catch (const std::bad_alloc&) {
        // Lives on the stack, so unlike a thrown CException pointer it gets no Delete.
        CMemoryException e;
        result = reportEscaped(&e, msg);
    } catch (...) {
        CInternalFailure e;
        result = reportEscaped(&e, msg);
    }
    // A command may have run a blocking call that held input back: let the event
    // loop look at it now rather than when the next event happens to arrive.
    if (message == WM_COMMAND)
        mfc::detail::wakeEventLoop();
    return result;
}

LRESULT AfxProcessWndProcException(CException* e, const MSG* msg)
{
    if (dynamic_cast<CMemoryException*>(e))
        e->ReportError(MB_ICONEXCLAMATION | MB_SYSTEMMODAL, AFX_IDP_INTERNAL_FAILURE);
    else
        e->ReportError(MB_ICONSTOP, AFX_IDP_INTERNAL_FAILURE);
    if (msg->message == WM_COMMAND)
        return TRUE; // the command counts as handled, so nobody runs it again
    // For WM_CREATE, -1 means that creation failed.
    if (msg->message == WM_CREATE)
        return -1;
    return 0;
}

HWND GetDlgItem(HWND dialog, int id)
{
    QWidget* parent = mfc::detail::widget(dialog);
    if (!parent)
        return nullptr;
    // Looks at direct children only, so a control nested in another is not found. The isValid test
    // matters for id 0: a widget without the property would also convert to 0 and match.
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->property(ControlIdProperty).isValid() && child->property(ControlIdProperty).toInt() == id)
            return mfc::detail::handle(child);
    return nullptr;
}

int GetDlgCtrlID(HWND control)
{
    QWidget* w = mfc::detail::widget(control);
    return w && w->property(ControlIdProperty).isValid() ? w->property(ControlIdProperty).toInt() : 0;
}

void mfc::detail::setControlId(QWidget* control, int id)
{
    control->setProperty(ControlIdProperty, id);
}

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    Detach();
}

// Refuses a null handle, and an object that already has a window: Detach must come first.
BOOL CWnd::Attach(HWND hwnd)
{
    if (!hwnd || m_hWnd)
        return FALSE;
    m_hWnd = hwnd;
    // The object outlives its window: forget the window when it goes.
    m_destroyed = std::make_unique<mfc::detail::WindowWatch>();
    // The lambda holds a bare this and the connection has no receiver to end it, so Detach must
    // disconnect before the CWnd dies; the destructor calls it for that reason.
    m_destroyed->destroyed =
        QObject::connect(mfc::detail::widget(hwnd), &QObject::destroyed, [this] { m_hWnd = nullptr; });
    return TRUE;
}

// Leaves the widget alive and returns its handle, or null if the window is already gone.
HWND CWnd::Detach()
{
    if (m_destroyed)
        QObject::disconnect(m_destroyed->destroyed);
    m_destroyed.reset();
    HWND hwnd = m_hWnd;
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    // An id with no matching control gives a null handle, which Attach turns into FALSE.
    return parent ? Attach(GetDlgItem(parent->m_hWnd, int(id))) : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return AfxCallWndProc(this, m_hWnd, message, wParam, lParam);
}

void CWnd::GetWindowText(CString& text) const
{
    text = CString(mfc::detail::windowText(mfc::detail::widget(m_hWnd)).toStdString());
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const
{
    QWidget* w = mfc::detail::widget(m_hWnd);
    return w ? reinterpret_cast<HICON>(w->property(bigIcon ? "afxBigIcon" : "afxSmallIcon").value<quintptr>())
             : nullptr;
}

BOOL CWnd::IsIconic() const
{
    QWidget* w = mfc::detail::widget(m_hWnd);
    return w && w->isMinimized();
}

void CWnd::GetClientRect(LPRECT rect) const
{
    QWidget* w = mfc::detail::widget(m_hWnd);
    *rect = RECT{0, 0, w ? w->width() : 0, w ? w->height() : 0};
}

BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// FALSE means unhandled and sends the message on to DefWindowProc; result is written only when
// TRUE is returned.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *result = 0;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), message, 0, 0);
    if (!entry)
        return FALSE;
    *result = entry->pfn(this, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // The low word is the control or command id, the high word the notification code: 0x00020005
    // gives id 5, code 2.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = mfc::detail::widget(m_hWnd);
    switch (message) {
    case WM_SETICON: {
        if (!w)
            return 0;
        const char* slot = wParam == ICON_BIG ? "afxBigIcon" : "afxSmallIcon";
        // An unset slot reads as 0, so the first icon set returns null as its predecessor.
        const auto previous = w->property(slot).value<quintptr>();
        w->setProperty(slot, QVariant::fromValue(quintptr(lParam)));
        // One window icon holds both slots' images; the system picks by size.
        QIcon icon;
        for (const char* each : {"afxBigIcon", "afxSmallIcon"})
            if (const mfc::detail::IconImage* image =
                    mfc::detail::iconImage(reinterpret_cast<HICON>(w->property(each).value<quintptr>())))
                icon.addPixmap(QPixmap::fromImage(image->image));
        w->setWindowIcon(icon);
        return LRESULT(previous);
    }
    case WM_ICONERASEBKGND:
    case WM_ERASEBKGND:
        if (CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam)); dc && w) {
            if (auto* painter = static_cast<QPainter*>(dc->painter()))
                painter->fillRect(w->rect(), w->palette().window());
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        // Closing only hides the widget; it is not destroyed, so m_hWnd stays valid.
        if (w)
            w->hide();
        return 0;
    default: return 0;
    }
}

void CWnd::OnPaint()
{
    // Qt has filled the background already; painting beyond that is the class's own.
    DefWindowProc(WM_PAINT, 0, 0);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // Exchange may run many times over a dialog's life; a control that already has its window is
    // left alone.
    if (control.m_hWnd == nullptr)
        control.SubclassDlgItem(UINT(id), dx->m_pDlgWnd);
}
