// Where the framework meets Qt: one-time set-up of the widget side, and the
// widget an HWND stands for.
#pragma once

#include "mfc/winuser.h"

#include <QFont>
#include <QString>

#include <string>

class QWidget;

namespace mfc::detail {

// Prepares Qt for the framework's windows once: windows closing never quits the
// program on their own (the framework decides when it ends), and the fonts that
// dialog templates ask for map to faces this machine has. Needs the QApplication.
void ensureGui();

inline QWidget* widget(HWND hwnd)
{
    return static_cast<QWidget*>(hwnd);
}
inline HWND handle(QWidget* widget)
{
    return static_cast<HWND>(widget);
}

// The font a template names, as the machine can give it.
QFont dialogFont(const std::string& face, int pointSize, int weight, bool italic);

} // namespace mfc::detail

class QPainter;

namespace mfc::detail {

// Marks a dialog's control with its id, for GetDlgItem.
void setControlId(QWidget* control, int id);

// The text a window shows: an edit box's contents, a button's or label's text, a
// top-level window's caption.
QString windowText(QWidget* widget);

// While a window paints, its painter, for CPaintDC to draw with.
class PaintScope {
public:
    PaintScope(HWND hwnd, QPainter* painter);
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

private:
    HWND m_hwnd;
    QPainter* m_previous;
};
QPainter* currentPainter(HWND hwnd);

// Wakes the event loop, so that input held back during a blocking call is
// delivered even when nothing else happens afterwards.
void wakeEventLoop();

// The executable's file name without its directory and extension.
std::string executableBaseName();
std::string executableDirectory();

} // namespace mfc::detail
