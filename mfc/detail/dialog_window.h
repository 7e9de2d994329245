// The window a dialog template becomes: controls placed in dialog units of the
// template's font, and the dialog manager's keyboard (Tab order, default button,
// Escape, F1), each turned into the message Windows would send.
#pragma once

#include "mfc/detail/module_resources.h"
#include "mfc/winuser.h"

#include <QLabel>
#include <QWidget>

#include <vector>

class CWnd;

namespace mfc::detail {

class DialogWindow : public QWidget {
public:
    // Builds the window and its controls for dialog; owner may be null.
    DialogWindow(CWnd& dialog, const DialogTemplate& dialogTemplate, QWidget* owner);

    // Dialog units to pixels, through the font's base units.
    QRect mapDialogRect(int x, int y, int cx, int cy) const;

    void focusFirstTabStop();
    void centreInWorkArea();
    // Runs one WM_PAINT of the dialog onto painter.
    void paintClient(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createControl(const DialogControl& control);
    void fitOneLine(QLabel* label);
    void command(int id, QWidget* from);
    bool dialogKey(QKeyEvent* key);
    void moveFocus(bool forward);

    CWnd& m_dialog;
    QSize m_baseUnits;                // horizontal: average width of the 52 letters; vertical: the font's height
    std::vector<QWidget*> m_tabStops; // template order
    int m_defaultId = IDOK;           // the control Enter presses when the focus is not on a push button
};

} // namespace mfc::detail
