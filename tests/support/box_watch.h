// Answers the message boxes a test's code shows, as a user would, and notes
// what each showed: every box that appears while a watch lives is looked at
// once it is on screen (inside its own wait) and closed with OK.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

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

// Boxes are found as they show (an event filter on the application), not by
// polling: each is answered on the next pass of the event loop, which is the
// box's own. onBox runs first, inside that wait; a box it has closed itself is
// left as it is.
class BoxWatch : public QObject {
public:
    explicit BoxWatch(std::function<void(QMessageBox*, const SeenBox&)> onBox = {});
    ~BoxWatch() override;
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    std::vector<SeenBox> seen;

    // The texts of the boxes seen, in order.
    std::vector<std::string> texts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answerShownBoxes();

    std::function<void(QMessageBox*, const SeenBox&)> m_onBox;
    QList<QPointer<QMessageBox>> m_answered;
};

// True while a message box is on screen.
bool aBoxIsShowing();

} // namespace testsupport
