// Driving the dialog edition's real widgets inside a test: running a dialog with
// a test body inside its modal loop, pressing keys where the focus is, and
// answering the message boxes that appear while recording what they showed.
#pragma once

#include "mfc/afxwin.h"
#include "mfc/detail/qt_glue.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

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

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::TextFormat format = Qt::AutoText;
    QWidget* parent = nullptr;
    bool modalWidgetBlocksAll = false; // QApplication::activeModalWidget() is the box
    int otherVisibleWindows = 0;       // visible top-level windows besides the box
};

// Answers every message box that appears while it lives (with OK, or what
// onBox does), recording each. Its checks run inside the boxes' own waits.
class BoxWatch {
public:
    explicit BoxWatch(std::function<void(QMessageBox*, const SeenBox&)> onBox = {}) : m_onBox(std::move(onBox))
    {
        m_timer.setInterval(std::chrono::milliseconds(5));
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }

    std::vector<SeenBox> seen;

private:
    void look()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || m_answered.contains(box))
                continue;
            m_answered.push_back(box);
            SeenBox s;
            s.caption = box->windowTitle();
            s.text = box->text();
            s.icon = box->icon();
            s.buttons = box->standardButtons();
            s.modality = box->windowModality();
            s.format = box->textFormat();
            s.parent = box->parentWidget();
            s.modalWidgetBlocksAll = QApplication::activeModalWidget() == box;
            for (QWidget* other : QApplication::topLevelWidgets())
                if (other != box && other->isVisible())
                    ++s.otherVisibleWindows;
            seen.push_back(s);
            if (m_onBox)
                m_onBox(box, s);
            if (box->isVisible()) {
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                if (ok)
                    ok->click();
                else
                    box->done(0);
            }
            return;
        }
    }

    std::function<void(QMessageBox*, const SeenBox&)> m_onBox;
    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_answered;
};

} // namespace shell
