#include "box_watch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>

namespace testsupport {

BoxWatch::BoxWatch(std::function<void(QMessageBox*, const SeenBox&)> onBox) : m_onBox(std::move(onBox))
{
    qApp->installEventFilter(this);
    // A box already on screen is answered too. Else no pass is queued now: one
    // would run ahead of what the test queued before its box showed.
    if (aBoxIsShowing())
        QMetaObject::invokeMethod(this, &BoxWatch::answerShownBoxes, Qt::QueuedConnection);
}

BoxWatch::~BoxWatch()
{
    qApp->removeEventFilter(this);
}

std::vector<std::string> BoxWatch::texts() const
{
    std::vector<std::string> all;
    for (const SeenBox& box : seen)
        all.push_back(box.text.toStdString());
    return all;
}

bool BoxWatch::eventFilter(QObject* watched, QEvent* event)
{
    // Answered once the box waits: answered now, inside show(), a box that
    // runs its own loop afterwards would wait for good.
    if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
        QMetaObject::invokeMethod(this, &BoxWatch::answerShownBoxes, Qt::QueuedConnection);
    return false;
}

void BoxWatch::answerShownBoxes()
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
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->done(0);
        }
        // One box a pass, then one more pass: answering a box ends its wait,
        // and a box under it (or one onBox opened) gets a pass of its own.
        QMetaObject::invokeMethod(this, &BoxWatch::answerShownBoxes, Qt::QueuedConnection);
        return;
    }
}

bool aBoxIsShowing()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
            return true;
    return false;
}

} // namespace testsupport
