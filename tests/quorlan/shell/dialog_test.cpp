// The main dialog on real (offscreen) widgets: its layout from the template,
// what each key and button does, the boxes it shows and its minimised icon.
#include "Quorlan.h"
#include "QuorlanDlg.h"
#include "resource.h"
#include "shell_support.h"

#include "mfc/detail/accessibility.h"
#include "mfc/detail/dialog_window.h"
#include "mfc/detail/icons.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

using namespace shell;

namespace {

// Windows' MulDiv: rounded half away from zero.
int mulDiv(int a, int b, int c)
{
    return int(std::lround(double(a) * b / c));
}

const QString NotFound = QStringLiteral("Could not find specified file\n\"%1\"");

} // namespace

TEST(DialogLayout, ControlsSitWhereTheTemplatePutsThemInTheMingFace)
{
    CQuorlanDlg dlg;
    runDialog(dlg, [](QWidget* window) {
        // "新細明體" is asked for, and a real Traditional Chinese Ming face answers.
        EXPECT_EQ(window->font().family(), QString::fromUtf8("新細明體"));
        EXPECT_EQ(QFontInfo(window->font()).family(), QStringLiteral("AR PL UMing TW"));
        EXPECT_EQ(window->font().pointSize(), 9);

        // Base units from the face's real metrics, as Windows takes them.
        const QFontMetrics metrics(window->font());
        const int letters =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        const int bx = (letters / 26 + 1) / 2, by = metrics.height();
        ASSERT_GT(bx, 0);
        ASSERT_GT(by, 0);
        EXPECT_EQ(window->size(), QSize(mulDiv(320, bx, 4), mulDiv(200, by, 8)));
        EXPECT_EQ(window->minimumSize(), window->maximumSize()); // no resizing

        struct Expected {
            int id;
            int x, y, cx, cy;
        } controls[] = {{1001, 85, 139, 50, 14}, {2, 260, 23, 50, 14}, {1000, 71, 73, 211, 12}};
        for (const Expected& c : controls) {
            QWidget* w = control(window, c.id);
            ASSERT_NE(w, nullptr) << c.id;
            EXPECT_EQ(w->geometry(),
                      QRect(mulDiv(c.x, bx, 4), mulDiv(c.y, by, 8), mulDiv(c.cx, bx, 4), mulDiv(c.cy, by, 8)))
                << c.id;
        }
        auto* send = qobject_cast<QPushButton*>(control(window, 1001));
        auto* cancel = qobject_cast<QPushButton*>(control(window, 2));
        auto* edit = qobject_cast<QLineEdit*>(control(window, 1000));
        ASSERT_TRUE(send && cancel && edit);
        EXPECT_EQ(send->text(), QString::fromUtf8("確定"));
        EXPECT_EQ(cancel->text(), QString::fromUtf8("取消"));
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_TRUE(edit->hasFrame());
        EXPECT_EQ(control(window, IDOK), nullptr);

        // The label keeps its whole text on the edit box's line, to its left.
        QLabel* label = nullptr;
        for (QLabel* l : window->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Input filename:"))
                label = l;
        ASSERT_NE(label, nullptr);
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
        EXPECT_LT(label->geometry().right(), edit->geometry().left());
        EXPECT_LT(std::abs(label->geometry().center().y() - edit->geometry().center().y()), edit->height());
    });
}

TEST(DialogLayout, OpensCentredAsANormalWindowWithItsCaptionIconsAndFocus)
{
    CQuorlanDlg dlg;
    theApp.m_pMainWnd = &dlg;
    runDialog(dlg, [&dlg](QWidget* window) {
        EXPECT_EQ(theApp.m_pMainWnd, &dlg);
        const QRect area = window->screen()->availableGeometry();
        const QRect whole = window->frameGeometry();
        EXPECT_EQ(whole.x(), area.x() + (area.width() - whole.width()) / 2);
        EXPECT_EQ(whole.y(), area.y() + (area.height() - whole.height()) / 2);

        EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorlan"));
        // Its own taskbar button: a normal window, transient for nobody.
        EXPECT_EQ(window->windowType(), Qt::Window);
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
        EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(window->windowModality(), Qt::NonModal);

        // Both icon slots hold the same 32 × 32 image of icon 128.
        HICON icon = theApp.LoadIcon(IDR_MAINFRAME);
        EXPECT_EQ(dlg.GetIcon(TRUE), icon);
        EXPECT_EQ(dlg.GetIcon(FALSE), icon);
        EXPECT_EQ(window->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
        EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), icon);

        // Data exchange attached both members; the focus is on the first tab stop.
        EXPECT_EQ(mfc::detail::widget(dlg.m_editFileName.m_hWnd), control(window, 1000));
        EXPECT_EQ(mfc::detail::widget(dlg.m_buttonSend.m_hWnd), control(window, 1001));
        EXPECT_EQ(focusedId(), 1001);
    });
    // The window is gone with the dialog, and the application lets go of it.
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(dlg.m_editFileName.m_hWnd, nullptr);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

// For a screen reader, a static text names the edit box nearest to its right on
// its row (the row that holds the text's middle), as the template lays them out;
// nothing else, and no text whose mnemonic would add a key.
TEST(DialogLayout, ATextBeforeAnEditBoxOnItsRowLabelsIt)
{
    using mfc::detail::DialogControl;
    struct Case {
        const char* layout;
        std::vector<DialogControl> controls;
        std::vector<int> labels; // for each control, the one it labels (-1: none)
    };
    const Case cases[] = {
        {"text, box", {{"STATIC", "Name:", 1, 10, 10, 40, 8}, {"EDIT", "", 2, 60, 8, 100, 12}}, {1, -1}},
        {"box, text", {{"EDIT", "", 2, 10, 8, 100, 12}, {"STATIC", "Name:", 1, 120, 10, 40, 8}}, {-1, -1}},
        {"text above the box", {{"STATIC", "Name:", 1, 10, 0, 40, 8}, {"EDIT", "", 2, 30, 10, 100, 12}}, {-1, -1}},
        {"text, button, box",
         {{"STATIC", "Name:", 1, 10, 10, 40, 8}, {"BUTTON", "Go", 3, 55, 8, 30, 12}, {"EDIT", "", 2, 90, 8, 100, 12}},
         {-1, -1, -1}},
        {"text, box, text, box",
         {{"STATIC", "To:", 1, 120, 10, 20, 8},
          {"EDIT", "", 2, 145, 8, 60, 12},
          {"STATIC", "From:", 3, 10, 10, 30, 8},
          {"EDIT", "", 4, 45, 8, 60, 12}},
         {1, -1, 3, -1}},
        {"text with a mnemonic, box",
         {{"STATIC", "&Name:", 1, 10, 10, 40, 8}, {"EDIT", "", 2, 60, 8, 100, 12}},
         {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        QWidget window;
        std::vector<QWidget*> widgets;
        for (const DialogControl& control : c.controls) {
            const std::string_view kind = control.className;
            widgets.push_back(kind == "STATIC" ? static_cast<QWidget*>(new QLabel(control.text, &window))
                              : kind == "EDIT" ? static_cast<QWidget*>(new QLineEdit(&window))
                                               : new QPushButton(control.text, &window));
        }
        mfc::detail::DialogTemplate dialogTemplate;
        dialogTemplate.controls = c.controls;
        mfc::detail::labelFieldsByTheTextBesideThem(dialogTemplate, widgets);
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            if (auto* label = qobject_cast<QLabel*>(widgets[i])) {
                EXPECT_EQ(label->buddy(), c.labels[i] < 0 ? nullptr : widgets[std::size_t(c.labels[i])])
                    << label->text().toStdString();
            }
        }
    }
}

TEST(DialogKeys, TabAndShiftTabFollowTheTemplateOrder)
{
    CQuorlanDlg dlg;
    runDialog(dlg, [](QWidget* window) {
        ASSERT_EQ(focusedId(), 1001);
        std::vector<int> forward;
        for (int i = 0; i < 4; ++i) {
            press(window, Qt::Key_Tab);
            forward.push_back(focusedId());
        }
        EXPECT_EQ(forward, (std::vector<int>{2, 1000, 1001, 2}));
        std::vector<int> backward;
        for (int i = 0; i < 4; ++i) {
            press(window, Qt::Key_Tab, Qt::ShiftModifier);
            backward.push_back(focusedId());
        }
        EXPECT_EQ(backward, (std::vector<int>{1001, 1000, 2, 1001}));
    });
}

// Each way of pressing the send button runs one transfer with the edit box's
// text (here a name that matches nothing, so the transfer shows its warning box)
// and leaves the dialog open; each way of cancelling ends it with IDCANCEL.
TEST(DialogKeys, EveryWayOfSendingAndCancelling)
{
    struct Case {
        const char* name;
        int focus; // control that has the focus
        std::function<void(QWidget*)> act;
        bool sends; // true: one transfer, dialog stays; false: IDCANCEL
    };
    const auto key = [](Qt::Key k) { return [k](QWidget* w) { press(w, k); }; };
    const auto click = [](int id) { return [id](QWidget* w) { QTest::mouseClick(control(w, id), Qt::LeftButton); }; };
    const Case cases[] = {
        {"Enter in the edit box", 1000, key(Qt::Key_Return), true},
        {"keypad Enter in the edit box", 1000, key(Qt::Key_Enter), true},
        {"Enter on the send button", 1001, key(Qt::Key_Return), true},
        {"Space on the send button", 1001, key(Qt::Key_Space), true},
        {"click on the send button", 1000, click(1001), true},
        {"Enter on the Cancel button", 2, key(Qt::Key_Return), false},
        {"Space on the Cancel button", 2, key(Qt::Key_Space), false},
        {"click on the Cancel button", 1000, click(2), false},
        {"Escape in the edit box", 1000, key(Qt::Key_Escape), false},
        {"Escape on the send button", 1001, key(Qt::Key_Escape), false},
        {"the close box", 1000, [](QWidget* w) { w->close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQuorlanDlg dlg;
        BoxWatch boxes;
        QString textAfter;
        const INT_PTR result = runDialog(dlg, [&](QWidget* window) {
            auto* edit = qobject_cast<QLineEdit*>(control(window, 1000));
            edit->setText(QStringLiteral("no such file 1f3a"));
            control(window, c.focus)->setFocus();
            ASSERT_EQ(focusedId(), c.focus);
            c.act(window);
            textAfter = edit->text();
        });
        if (c.sends) {
            EXPECT_EQ(result, StillOpen);
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0].text, NotFound.arg(QStringLiteral("no such file 1f3a")));
            EXPECT_EQ(textAfter, QStringLiteral("no such file 1f3a")); // unchanged by the transfer
        } else {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_TRUE(boxes.seen.empty());
        }
    }
}

TEST(DialogKeys, EnterRightAfterOpeningSendsTheEmptyName)
{
    CQuorlanDlg dlg;
    BoxWatch boxes;
    const INT_PTR result = runDialog(dlg, [](QWidget* window) { press(window, Qt::Key_Return); });
    EXPECT_EQ(result, StillOpen);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Could not find specified file\n\"\""));
}

TEST(DialogBoxes, TheMissingFileBoxHasNoOwnerAndLeavesTheDialogUsable)
{
    CQuorlanDlg dlg;
    theApp.m_pMainWnd = &dlg;
    int cancelled = 0;
    // While the box shows, the dialog still takes a click: the user can cancel.
    BoxWatch boxes([&](QMessageBox*, const SeenBox&) {
        QTest::mouseClick(control(mfc::detail::widget(dlg.GetSafeHwnd()), 2), Qt::LeftButton);
        ++cancelled;
    });
    const INT_PTR result = runDialog(dlg, [](QWidget* window) {
        qobject_cast<QLineEdit*>(control(window, 1000))->setText(QStringLiteral("<b>missing</b>"));
        press(window, Qt::Key_Return);
    });
    ASSERT_EQ(boxes.seen.size(), 1u);
    const SeenBox& box = boxes.seen[0];
    EXPECT_EQ(box.caption, QStringLiteral("Could Not Find File"));
    EXPECT_EQ(box.text, NotFound.arg(QStringLiteral("<b>missing</b>")));
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_EQ(box.modality, Qt::NonModal);
    EXPECT_FALSE(box.modalWidgetBlocksAll);
    // The Cancel pressed under the box ended the dialog once the box was answered.
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(result, IDCANCEL);
}

TEST(DialogBoxes, F1AsksForHelpAndTheApplicationAnswersInABoxModalToTheDialog)
{
    CQuorlanDlg dlg;
    theApp.m_pMainWnd = &dlg;
    BoxWatch boxes;
    QWidget* dialogWindow = nullptr;
    const INT_PTR result = runDialog(dlg, [&](QWidget* window) {
        dialogWindow = window;
        press(window, Qt::Key_F1);
        // With a modifier F1 is no Help request.
        press(window, Qt::Key_F1, Qt::ShiftModifier);
    });
    EXPECT_EQ(result, StillOpen);
    ASSERT_EQ(boxes.seen.size(), 1u);
    const SeenBox& box = boxes.seen[0];
    EXPECT_EQ(box.caption, QString::fromUtf8(theApp.m_pszAppName));
    EXPECT_TRUE(box.text.contains(QStringLiteral("\"%1.HLP\"").arg(QString::fromUtf8(theApp.m_pszExeName))))
        << box.text.toStdString();
    EXPECT_EQ(box.parent, dialogWindow);
    EXPECT_EQ(box.modality, Qt::WindowModal);
    EXPECT_EQ(box.format, Qt::PlainText);
}

TEST(DialogBoxes, ApplicationBoxesCarryTheExecutablesNameAndAnIcon)
{
    // The application is named after its executable (in the program, "Quorlan").
    EXPECT_STREQ(theApp.m_pszAppName, mfc::detail::executableBaseName().c_str());

    struct Case {
        UINT type;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        Qt::WindowModality modality; // no dialog on screen: the box holds up the program
    } cases[] = {
        {MB_OK, QMessageBox::Warning, QMessageBox::Ok, Qt::ApplicationModal},
        {MB_OK | MB_ICONSTOP, QMessageBox::Critical, QMessageBox::Ok, Qt::ApplicationModal},
        {MB_ICONEXCLAMATION | MB_SYSTEMMODAL, QMessageBox::Warning, QMessageBox::Ok, Qt::ApplicationModal},
        {MB_YESNO, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, Qt::ApplicationModal},
    };
    for (const Case& c : cases) {
        BoxWatch boxes([](QMessageBox* box, const SeenBox&) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
        });
        const int pressed = AfxMessageBox("<i>plain</i> & text", c.type);
        ASSERT_EQ(boxes.seen.size(), 1u) << c.type;
        EXPECT_EQ(boxes.seen[0].caption, QString::fromUtf8(theApp.m_pszAppName));
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("<i>plain</i> & text"));
        EXPECT_EQ(boxes.seen[0].format, Qt::PlainText);
        EXPECT_EQ(boxes.seen[0].icon, c.icon) << c.type;
        EXPECT_EQ(boxes.seen[0].buttons, c.buttons) << c.type;
        EXPECT_EQ(boxes.seen[0].modality, c.modality) << c.type;
        EXPECT_EQ(pressed, (c.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK);
    }
}

// Minimised X11 windows are never painted, so the paint code runs here onto an
// image, through the same entry the window's paint event uses.
TEST(DialogIcon, MinimisedPaintingCentresTheIconWithTruncatingArithmetic)
{
    struct Case {
        QSize client;
        QPoint at;
    } cases[] = {{{36, 36}, {2, 2}}, {{0, 0}, {-15, -15}}, {{33, 40}, {1, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client.width());
        CQuorlanDlg dlg;
        QImage painted, expected;
        runDialog(dlg, [&](QWidget* window) {
            auto* host = static_cast<mfc::detail::DialogWindow*>(window);
            host->setFixedSize(c.client);
            host->showMinimized();
            ASSERT_TRUE(dlg.IsIconic());
            // An image with room around the client area, its origin at (40, 40).
            painted = QImage(120, 120, QImage::Format_ARGB32);
            painted.fill(Qt::transparent);
            QPainter painter(&painted);
            painter.translate(40, 40);
            host->paintClient(painter);
        });
        expected = QImage(120, 120, QImage::Format_ARGB32);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            // The icon's background erased over the client area, then the icon.
            painter.fillRect(QRect(QPoint(40, 40), c.client), QApplication::palette().window());
            painter.drawImage(QPoint(40, 40) + c.at, mfc::detail::iconImage(theApp.LoadIcon(IDR_MAINFRAME))->image);
        }
        EXPECT_EQ(painted, expected);
    }
}

TEST(DialogIcon, NotMinimisedTheDialogPaintsNoIcon)
{
    CQuorlanDlg dlg;
    QImage painted;
    runDialog(dlg, [&](QWidget* window) {
        ASSERT_FALSE(dlg.IsIconic());
        painted = QImage(window->size(), QImage::Format_ARGB32);
        painted.fill(Qt::transparent);
        QPainter painter(&painted);
        static_cast<mfc::detail::DialogWindow*>(window)->paintClient(painter);
    });
    QImage untouched(painted.size(), QImage::Format_ARGB32);
    untouched.fill(Qt::transparent);
    EXPECT_EQ(painted, untouched);
}
