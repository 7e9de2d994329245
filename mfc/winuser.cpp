/*
 * Shows Windows-style message boxes through Qt and answers icon and screen size queries. Masks
 * split the type word into icon, buttons and modality; a local event loop then holds the caller
 * until the box finishes, and the pressed button is turned back into a Windows id. Without an
 * application object the text goes to the trace and the call returns at once.
 */
#include "mfc/winuser.h"

#include "mfc/detail/qt_glue.h"
#include "os/trace.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <string>

namespace {

QMessageBox::Icon iconFor(UINT type)
{
    // The other icon names are aliases of these values, so listing them too would be duplicate
    // cases.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons buttonsFor(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL: return QMessageBox::Retry | QMessageBox::Cancel;
    // MB_OK lands here along with any unlisted type, so the box gets at least one button.
    default: return QMessageBox::Ok;
    }
}

int idFor(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Retry: return IDRETRY;
    default: return IDCANCEL;
    }
}

} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    if (!QApplication::instance()) {
        // No window system to show it on: the text is not lost.
        os::writeTraceLine(caption ? caption : "", text ? text : "");
        return IDOK;
    }
    mfc::detail::ensureGui();
    QMessageBox box(mfc::detail::widget(owner));
    // Keeps Qt from detecting markup in the message and rendering it as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
    box.setText(QString::fromUtf8(text ? text : ""));
    box.setIcon(iconFor(type));
    box.setStandardButtons(buttonsFor(type));
    // Each box's reach is chosen here, never left to Qt's default (a box run with
    // exec() blocks every window): an owner's box blocks the owner only, a box with
    // no owner blocks nothing, a system- or task-modal box blocks the whole program.
    box.setModal(false);
    if (type & (MB_SYSTEMMODAL | MB_TASKMODAL))
        box.setWindowModality(Qt::ApplicationModal);
    else if (owner)
        box.setWindowModality(Qt::WindowModal);
    else
        box.setWindowModality(Qt::NonModal);

    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    // A quit sent before exec() starts has no effect. If the box already finished during show(),
    // entering the loop would wait for a signal that has passed.
    if (box.isVisible())
        loop.exec();
    box.hide();
    QAbstractButton* pressed = box.clickedButton();
    // With no button recorded, an OK-only box reports IDOK because it offers no cancel choice;
    // other types report IDCANCEL, even those without a Cancel button.
    if (!pressed)
        return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    return idFor(box.standardButton(pressed));
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXSCREEN:
    case SM_CYSCREEN:
        // Needs a GUI application with a primary screen, otherwise the answer is 0. Qt measures in
        // device-independent pixels: at a scale factor of 2, a width of 3840 physical pixels reads
        // as 1920.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && app->primaryScreen()) {
            const QSize size = app->primaryScreen()->size();
            return index == SM_CXSCREEN ? size.width() : size.height();
        }
        return 0;
    default: return 0;
    }
}
