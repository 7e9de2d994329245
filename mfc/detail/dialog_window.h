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

namespace afx {

class DialogWindow : public QWidget {
public:
    // Builds the window and its controls for dialog; owner may be null.
    DialogWindow(CWnd& dialog, const DialogTemplate& dialogTemplate, QWidget* owner);

    // Dialog units to pixels, through the font's base units.
    QRect mapDialogRect(int x, int y, int cx, int cy) const;
    // Horizontal: average width of the 52 letters; vertical: the font's height.
    QSize baseUnits() const { return m_baseUnits; }

    void focusFirstTabStop();
    void centreInWorkArea();
    // Runs one WM_PAINT of the dialog onto painter.
    void paintClient(QPainter& painter);

    // The control Enter presses when the focus is not on a push button.
    int defaultButtonId() const { return m_defaultId; }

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
    QSize m_baseUnits;
    std::vector<QWidget*> m_tabStops; // template order
    int m_defaultId = IDOK;
};

} // namespace afx
