// Driving the dialog edition's real widgets inside a test: running a dialog with
// a test body inside its modal loop and pressing keys where the focus is.
#pragma once

#include "box_watch.h"

#include "mfc/afxwin.h"
#include "mfc/detail/qt_glue.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace shell {

// The end code runDialog reports for a dialog that the body left open.
inline constexpr INT_PTR StillOpen = 4242;

// Runs dialog.DoModal() with body called inside its modal loop, once the window
// is on screen and active. A dialog the body leaves open (still on screen) is
// ended with StillOpen.
inline INT_PTR runDialog(CDialog& dialog, const std::function<void(QWidget* window)>& body)
{
    QTimer::singleShot(0, [&dialog, &body] {
        QWidget* window = mfc::detail::widget(dialog.GetSafeHwnd());
        if (!window)
            return;
        if (!QTest::qWaitForWindowActive(window, 5000))
            ADD_FAILURE() << "the dialog never became active";
        body(window);
        if (window->isVisible())
            dialog.EndDialog(int(StillOpen));
    });
    return dialog.DoModal();
}

// Presses a key where the keyboard focus is, as a user at the keyboard would.
inline void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}

inline QWidget* control(QWidget* dialogWindow, int id)
{
    return mfc::detail::widget(GetDlgItem(mfc::detail::handle(dialogWindow), id));
}

inline int focusedId()
{
    return GetDlgCtrlID(mfc::detail::handle(QApplication::focusWidget()));
}

// The boxes are answered by the tests' shared watch.
using testsupport::BoxWatch;
using testsupport::SeenBox;

} // namespace shell
