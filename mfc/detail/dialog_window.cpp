#include "mfc/detail/dialog_window.h"

#include "mfc/afxwin.h"
#include "mfc/detail/accessibility.h"
#include "mfc/detail/qt_glue.h"
#include "qtshared/file_drop.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <cmath>
#include <string_view>

namespace mfc::detail {

namespace {

// a * b / c rounded half away from zero, as Windows' MulDiv.
int mulDiv(int a, int b, int c)
{
    return int(std::lround(double(a) * double(b) / double(c)));
}

Qt::WindowFlags windowFlagsFor(const DialogTemplate& t, bool owned)
{
    // A window with its own taskbar button is a normal window, never a transient dialog.
    const bool ownButton = !owned || (t.exStyle & WS_EX_APPWINDOW);
    Qt::WindowFlags flags = (ownButton ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint;
    if ((t.style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (t.style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace

DialogWindow::DialogWindow(CWnd& dialog, const DialogTemplate& t, QWidget* owner)
    : QWidget(owner, windowFlagsFor(t, owner != nullptr)), m_dialog(dialog)
{
    presentDialogsAsDialogs();
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A modal dialog disables its owner and nothing else: with no owner it blocks
    // no window (Qt's default for a parentless modal dialog would block them all).
    setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
    setWindowTitle(QString::fromUtf8(t.caption));
    if (t.style & DS_SETFONT)
        setFont(
            dialogFont(t.fontFace, t.pointSize, 0, false)); // FONT gives size and face: the face's own weight, upright

    // Windows' dialog base units: the average width of the 52 letters, rounded,
    // and the font's height.
    const QFontMetrics metrics(font(), this);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseUnits = QSize((letters / 26 + 1) / 2, metrics.height());

    // The template's size is the client area's; nobody resizes a dialog without a sizing frame.
    const QRect client = mapDialogRect(t.x, t.y, t.cx, t.cy);
    if (t.style & WS_THICKFRAME)
        resize(client.size());
    else
        setFixedSize(client.size());
    move(client.topLeft());

    std::vector<QWidget*> controls;
    for (const DialogControl& c : t.controls) {
        QWidget* control = createControl(c);
        controls.push_back(control);
        setControlId(control, c.id);
        control->setGeometry(mapDialogRect(c.x, c.y, c.cx, c.cy));
        if (auto* label = qobject_cast<QLabel*>(control))
            fitOneLine(label);
        control->setEnabled(!(c.style & WS_DISABLED));
        control->setVisible(c.style & WS_VISIBLE);
        control->installEventFilter(this);
        if (c.style & WS_TABSTOP)
            m_tabStops.push_back(control);
        if (std::string_view(c.className) == "BUTTON" && (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            m_defaultId = c.id;
    }
    labelFieldsByTheTextBesideThem(t, controls);
    installEventFilter(this);
}

// The kinds a template holds are the ones drawn here: push buttons, one-line
// edit boxes and labels. The resource compiler refuses every other control and
// style, so nothing reaches this host to be drawn as something else.
QWidget* DialogWindow::createControl(const DialogControl& c)
{
    if (std::string_view(c.className) == "BUTTON") {
        auto* button = new QPushButton(QString::fromUtf8(c.text), this);
        // The dialog manager, not Qt, decides what Enter presses.
        button->setAutoDefault(false);
        button->setDefault((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        button->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        const int id = c.id;
        connect(button, &QPushButton::clicked, this, [this, id, button] { command(id, button); });
        return button;
    }
    if (std::string_view(c.className) == "EDIT") {
        auto* edit = new QLineEdit(QString::fromUtf8(c.text), this);
        edit->setFrame(c.style & WS_BORDER);
        if (c.style & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        edit->setReadOnly(c.style & ES_READONLY);
        edit->setAlignment((c.style & ES_RIGHT)    ? Qt::AlignRight
                           : (c.style & ES_CENTER) ? Qt::AlignHCenter
                                                   : Qt::AlignLeft);
        edit->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        // A file dropped from the file manager gives its name, never its URI as text.
        qtshared::acceptDroppedFile(edit);
        return edit;
    }
    // STATIC
    auto* label = new QLabel(QString::fromUtf8(c.text), this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    const DWORD align = c.style & 0x3;
    label->setAlignment(Qt::AlignTop | (align == SS_CENTER  ? Qt::AlignHCenter
                                        : align == SS_RIGHT ? Qt::AlignRight
                                                            : Qt::AlignLeft));
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

void DialogWindow::fitOneLine(QLabel* label)
{
    // A label one line high that the template's face would have fitted may be too
    // wide in the face that stands in for it (its Latin letters run wider): rather
    // than wrap and lose the rest below its box, it is drawn a little condensed.
    QFont font = label->font();
    const QFontMetrics metrics(font, label);
    if (label->height() >= 2 * metrics.height())
        return;
    const int needed = metrics.horizontalAdvance(label->text());
    label->setWordWrap(false);
    if (needed <= label->width() || needed == 0)
        return;
    font.setStretch(std::max(75, label->width() * 100 / needed));
    label->setFont(font);
}

QRect DialogWindow::mapDialogRect(int x, int y, int cx, int cy) const
{
    const int bx = m_baseUnits.width(), by = m_baseUnits.height();
    return QRect(mulDiv(x, bx, 4), mulDiv(y, by, 8), mulDiv(cx, bx, 4), mulDiv(cy, by, 8));
}

void DialogWindow::focusFirstTabStop()
{
    for (QWidget* w : m_tabStops)
        if (w->isVisibleTo(this) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

void DialogWindow::centreInWorkArea()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The whole window, frame included, as far as the frame is known yet; move()
    // places the frame's corner.
    const QRect area = screen->availableGeometry();
    const QSize whole = frameGeometry().size();
    move(area.x() + (area.width() - whole.width()) / 2, area.y() + (area.height() - whole.height()) / 2);
}

void DialogWindow::paintClient(QPainter& painter)
{
    PaintScope scope(handle(this), &painter);
    AfxCallWndProc(&m_dialog, handle(this), WM_PAINT, 0, 0);
}

void DialogWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintClient(painter);
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    // The close box asks; the dialog decides (by default: IDCANCEL).
    event->ignore();
    AfxCallWndProc(&m_dialog, handle(this), WM_CLOSE, 0, 0);
}

void DialogWindow::command(int id, QWidget* from)
{
    AfxCallWndProc(&m_dialog, handle(this), WM_COMMAND, MAKEWPARAM(WORD(id), WORD(BN_CLICKED)),
                   reinterpret_cast<LPARAM>(handle(from)));
}

bool DialogWindow::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    return dialogKey(static_cast<QKeyEvent*>(event));
}

bool DialogWindow::dialogKey(QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (mods & (Qt::ControlModifier | Qt::AltModifier))
            return false;
        moveFocus(key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (mods & (Qt::ControlModifier | Qt::AltModifier))
            return false;
        // Enter presses the push button that has the focus, otherwise the default button.
        QWidget* focus = focusWidget();
        if (auto* button = qobject_cast<QPushButton*>(focus)) {
            command(GetDlgCtrlID(handle(button)), button);
        } else {
            QWidget* defaultButton = widget(GetDlgItem(handle(this), m_defaultId));
            if (defaultButton && !defaultButton->isEnabled())
                return true;
            command(m_defaultId, defaultButton);
        }
        return true;
    }
    case Qt::Key_Escape: command(IDCANCEL, widget(GetDlgItem(handle(this), IDCANCEL))); return true;
    case Qt::Key_F1: {
        if (mods)
            return false;
        // Help goes to the main window, which routes it to the application.
        CWinApp* app = AfxGetApp();
        CWnd* target = app && app->m_pMainWnd && app->m_pMainWnd->m_hWnd ? app->m_pMainWnd : &m_dialog;
        AfxCallWndProc(target, target->m_hWnd, WM_COMMAND, MAKEWPARAM(WORD(ID_HELP), 0), 0);
        return true;
    }
    default: return false;
    }
}

void DialogWindow::moveFocus(bool forward)
{
    std::vector<QWidget*> usable;
    for (QWidget* w : m_tabStops)
        if (w->isVisibleTo(this) && w->isEnabled())
            usable.push_back(w);
    if (usable.empty())
        return;
    const auto at = std::find(usable.begin(), usable.end(), focusWidget());
    std::size_t next;
    if (at == usable.end())
        next = forward ? 0 : usable.size() - 1;
    else {
        const std::size_t index = std::size_t(at - usable.begin());
        next = forward ? (index + 1) % usable.size() : (index + usable.size() - 1) % usable.size();
    }
    usable[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Windows selects an edit box's whole text when Tab brings the focus to it.
    if (auto* edit = qobject_cast<QLineEdit*>(usable[next]))
        edit->selectAll();
}

} // namespace mfc::detail
