// The form edition's form on real widgets (offscreen), real loopback receivers
// and real files: the form as its description builds it, its four states and
// their transitions, and the transfer with each of its outcomes.
#include "Unit1.h"
#include "box_watch.h"
#include "event_loop.h"
#include "files.h"
#include "pellory_form.h"
#include "qt_test_main.h"
#include "receiver.h"
#include "seam_restorer.h"

#include "filestream/filestream.h"
#include "os/fd.h"
#include "os/memory.h"
#include "os/net.h"
#include "os/seam.h"

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace testsupport;
using ::testing::HasSubstr;

namespace {

constexpr std::uint16_t Port = 8686;

// The form as the program makes it, with what these tests look at besides.
class PelloryForm : public PelloryFormTest {
protected:
    void SetUp() override
    {
        PelloryFormTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    }

    static QLineEdit* lineEdit(TEdit* edit) { return static_cast<QLineEdit*>(edit->Widget()); }

    // Replaces Edit1's text with keys typed into it, as a user does.
    static void typeIntoEdit1(const std::string& text)
    {
        QLineEdit* edit = lineEdit(Form1->Edit1);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(text));
    }

    // What the status bar shows on the screen.
    static std::string shownStatus()
    {
        QLabel* label = Form1->StatusBar1->Widget()->findChild<QLabel*>();
        if (!label || !label->isVisible() || label->width() == 0)
            return "<nothing shown>";
        return label->text().toStdString();
    }

    // A send that the connection takes part of, or that fails: wraps the real one.
    using RealSend = std::function<ssize_t(int fd, const void* data, std::size_t size)>;
    static void substituteSend(std::function<ssize_t(int, const void*, std::size_t, RealSend&)> send)
    {
        auto real = os::realSystemCalls().send;
        os::systemCalls().send = [send, real](int fd, const void* data, std::size_t size, int flags) mutable {
            RealSend withFlags = [&](int f, const void* d, std::size_t n) { return real(f, d, n, flags); };
            return send(fd, data, size, withFlags);
        };
    }
};

// ---- The form as its description builds it

TEST_F(PelloryForm, IsBuiltFromItsDescription)
{
    QWidget* window = Form1->Widget();
    EXPECT_EQ(Form1->Name, "Form1");
    EXPECT_EQ(Form1->GetCaption(), "-");
    EXPECT_EQ(window->windowTitle(), "-");
    EXPECT_EQ(Application->GetMainForm(), Form1);

    // Outer bounds as the description gives them; the window's client area is 688 x 453.
    EXPECT_EQ(Form1->GetLeft(), 192);
    EXPECT_EQ(Form1->GetTop(), 107);
    EXPECT_EQ(Form1->GetWidth(), 696);
    EXPECT_EQ(Form1->GetHeight(), 480);
    EXPECT_EQ(Form1->GetClientWidth(), 688);
    EXPECT_EQ(Form1->GetClientHeight(), 453);
    EXPECT_EQ(window->size(), QSize(688, 453));
    EXPECT_EQ(window->pos(), QPoint(192, 107));

    // A plain window, not a dialog: Enter and Escape mean nothing to it.
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(qobject_cast<QDialog*>(window), nullptr);
    EXPECT_EQ(window->windowType(), Qt::Window);

    struct Control {
        TControl* control;
        int left, top, width, height;
        const char* text;
    };
    const Control controls[] = {
        {Form1->Button1, 240, 328, 75, 25, "Button1"},
        {Form1->Edit1, 224, 144, 121, 21, ""},
        {Form1->StatusBar1, 0, 434, 688, 19, ""},
    };
    for (const Control& expected : controls) {
        SCOPED_TRACE(expected.control->Name.str());
        EXPECT_EQ(expected.control->GetParent(), Form1);
        EXPECT_EQ(expected.control->GetText(), expected.text);
        QRect bounds(expected.left, expected.top, expected.width, expected.height);
        EXPECT_EQ(QRect(expected.control->GetLeft(), expected.control->GetTop(), expected.control->GetWidth(),
                        expected.control->GetHeight()),
                  bounds);
        EXPECT_EQ(expected.control->Widget()->geometry(), bounds);
        EXPECT_TRUE(expected.control->Widget()->isVisible());
    }

    // Label1 takes the size of its text (AutoSize) and stays left of Edit1, on its line.
    TLabel* label = Form1->Label1;
    EXPECT_EQ(label->GetCaption(), "Input FileName");
    EXPECT_EQ(label->GetLeft(), 144);
    EXPECT_EQ(label->GetTop(), 144);
    QFontMetrics metrics(label->Widget()->font());
    EXPECT_EQ(label->GetWidth(), metrics.horizontalAdvance("Input FileName"));
    EXPECT_EQ(label->GetHeight(), 13);
    EXPECT_LE(label->GetLeft() + label->GetWidth(), Form1->Edit1->GetLeft());

    // Tab order: Button1, then Edit1, and around again; Label1 and StatusBar1 take no focus.
    EXPECT_EQ(Form1->Button1->GetTabOrder(), 0);
    EXPECT_EQ(Form1->Edit1->GetTabOrder(), 1);
    auto nextTabStop = [](QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    EXPECT_EQ(nextTabStop(Form1->Button1->Widget()), Form1->Edit1->Widget());
    EXPECT_EQ(nextTabStop(Form1->Edit1->Widget()), Form1->Button1->Widget());
    EXPECT_EQ(QApplication::focusWidget(), Form1->Button1->Widget()); // first in the tab order
    EXPECT_EQ(Form1->StatusBar1->Widget()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Form1->Label1->Widget()->focusPolicy(), Qt::NoFocus);

    // "MS Sans Serif", height -11: a sans face the machine has, 11 pixels high, everywhere.
    for (TControl* control : {(TControl*)Form1, (TControl*)Form1->Label1, (TControl*)Form1->Button1,
                              (TControl*)Form1->Edit1, (TControl*)Form1->StatusBar1}) {
        SCOPED_TRACE(control->Name.str());
        EXPECT_EQ(control->GetFont()->GetName(), "MS Sans Serif");
        EXPECT_EQ(control->GetFont()->GetSize(), 8);
        QFontInfo face(control->Widget()->font());
        EXPECT_EQ(face.family(), "DejaVu Sans");
        EXPECT_EQ(face.pixelSize(), 11);
    }

    EXPECT_EQ(Form1->StatusBar1->Panels->Count(), 0);
    EXPECT_FALSE(Form1->StatusBar1->GetSimplePanel());
    EXPECT_EQ(statusText(), "");
    EXPECT_EQ(Form1->StatusBar1->GetAlign(), alBottom);

    EXPECT_FALSE(Form1->ServerSocket1->GetActive());
    EXPECT_EQ(Form1->ServerSocket1->GetPort(), 0);
    EXPECT_EQ(Form1->ServerSocket1->ServerType, stNonBlocking);

    EXPECT_TRUE(Form1->Button1->OnClick);
    EXPECT_TRUE(Form1->ServerSocket1->OnAccept);
    EXPECT_EQ(Form1->Components().size(), 5u);
    EXPECT_TRUE(Form1->Button1->GetEnabled());
    EXPECT_TRUE(Form1->Edit1->GetEnabled());
    EXPECT_FALSE(listeningOn(Port));
}

TEST(PelloryIcon, IsA32By32SixteenColourImageUsedForTheApplication)
{
    QImage icon(":/ICON/MAINICON");
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    std::set<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GT(colours.size(), 2u);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              icon.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(PelloryForm, EnterAndEscapeNeitherPressButton1NorCloseTheForm)
{
    int presses = 0;
    Form1->Button1->OnClick = [&](TObject*) { ++presses; };
    for (TWinControl* focus : {(TWinControl*)Form1->Button1, (TWinControl*)Form1->Edit1}) {
        focus->SetFocus();
        ASSERT_TRUE(focus->Focused());
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(focus->Widget(), key);
    }
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(Form1->Widget()->isVisible());

    // Space on the focused button is a press, as on any button.
    Form1->Button1->SetFocus();
    QTest::keyClick(Form1->Button1->Widget(), Qt::Key_Space);
    EXPECT_EQ(presses, 1);
}

// A description with a fault is refused with a message that says where, rather
// than giving a form with a component missing or an event left unbound.
TEST(FormDescription, AFaultyDescriptionIsRefusedNamingTheFault)
{
    struct Case {
        const char* objects; // inside "object Form1: TForm1 ... end"
        const char* inMessage;
    };
    const Case cases[] = {
        {"object Button1: TButon\nend\n", "Class TButon not found"},
        {"object Button1: TButton\n  OnClick = Button1Clik\nend\n", "no handler Button1Clik"},
        {"object Button1: TButton\n  OnClick = ServerSocket1Accept\nend\n", "wrong parameters"},
        {"object Button1: TEdit\nend\n", "can't hold a TEdit"},
        {"object Button1: TButton\n  Kaption = 'x'\nend\n", "Button1.Kaption (form description, line 3)"},
        {"object Button1: TButton\n  Caption = 'x\nend\n", "line 3: a string is not closed"},
        {"object Button1: TButton\n  Left = True\nend\n", "a whole number was expected"},
        {"object Button1: TButton\n", "'end' is missing"},
    };
    for (const Case& faulty : cases) {
        SCOPED_TRACE(faulty.objects);
        TForm1 form(nullptr);
        std::string text = std::string("object Form1: TForm1\n") + faulty.objects + "end\n";
        try {
            vcl::detail::readFormText(&form, vcl::PublishedOf<TForm1>(), text);
            ADD_FAILURE() << "read without complaint";
        } catch (const Exception& refused) {
            EXPECT_THAT(refused.Message.str(), HasSubstr(faulty.inMessage));
        }
    }

    // Strings: quotes doubled, character codes, pieces joined with +.
    TForm1 form(nullptr);
    vcl::detail::readFormText(&form, vcl::PublishedOf<TForm1>(),
                              "object Form1: TForm1\n  Caption = 'It''s'#32'a ' +\n    'form'#8364\nend\n");
    EXPECT_EQ(form.GetCaption(), "It's a form\u20AC");
}

// For a screen reader, a label names the edit box nearest to its right on its
// row (the row that holds the label's middle), as the description places them;
// nothing else, and no caption whose mnemonic would add a key.
TEST(FormDescription, ALabelBeforeAnEditBoxOnItsRowLabelsIt)
{
    auto label = [](const char* name, const char* caption, int left, int top) {
        return std::string("object ") + name + ": TLabel\n Left = " + std::to_string(left) +
               "\n Top = " + std::to_string(top) + "\n Caption = '" + caption + "'\nend\n";
    };
    auto control = [](const char* name, const char* type, int left, int top) {
        return std::string("object ") + name + ": " + type + "\n Left = " + std::to_string(left) +
               "\n Top = " + std::to_string(top) + "\n Width = 60\n Height = 21\nend\n";
    };
    struct Case {
        std::string objects;                                     // inside "object Form1: TForm1 ... end"
        std::vector<std::pair<const char*, const char*>> labels; // each label, and the box it names (or none)
    };
    const Case cases[] = {
        {label("Label1", "Name", 10, 12) + control("Edit1", "TEdit", 80, 8), {{"Label1", "Edit1"}}},
        {control("Edit1", "TEdit", 10, 8) + label("Label1", "Name", 80, 12), {{"Label1", nullptr}}},
        {label("Label1", "Name", 10, 0) + control("Edit1", "TEdit", 30, 20), {{"Label1", nullptr}}},
        {label("Label1", "Name", 10, 12) + control("Button1", "TButton", 80, 8) + control("Edit1", "TEdit", 150, 8),
         {{"Label1", nullptr}}},
        {label("Label2", "To", 150, 12) + control("Edit2", "TEdit", 180, 8) + label("Label1", "From", 10, 12) +
             control("Edit1", "TEdit", 80, 8),
         {{"Label1", "Edit1"}, {"Label2", "Edit2"}}},
        {label("Label1", "&Name", 10, 12) + control("Edit1", "TEdit", 80, 8), {{"Label1", nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        TForm1 form(nullptr);
        vcl::detail::readFormText(&form, vcl::PublishedOf<TForm1>(), "object Form1: TForm1\n" + c.objects + "end\n");
        for (const auto& [labelName, boxName] : c.labels) {
            auto* shown = qobject_cast<QLabel*>(dynamic_cast<TControl*>(form.FindComponent(labelName))->Widget());
            ASSERT_NE(shown, nullptr);
            QWidget* box = boxName ? dynamic_cast<TControl*>(form.FindComponent(boxName))->Widget() : nullptr;
            EXPECT_EQ(shown->buddy(), box) << labelName;
        }
    }
}

// ---- States and transitions

TEST_F(PelloryForm, Button1DisablesItselfAndListensOnPort8686WithoutLookingAtEdit1)
{
    // Edit1 is empty: nothing refuses it yet.
    Form1->Button1->SetFocus();
    press(Form1->Button1);

    EXPECT_FALSE(Form1->Button1->GetEnabled());
    EXPECT_FALSE(Form1->Button1->Widget()->isEnabled());
    EXPECT_TRUE(Form1->ServerSocket1->GetActive());
    EXPECT_EQ(Form1->ServerSocket1->GetPort(), 8686);
    EXPECT_TRUE(listeningOn(Port));
    EXPECT_EQ(statusText(), "");
    // The focus leaves the disabled button without selecting Edit1's text for the next key to replace.
    EXPECT_FALSE(Form1->Button1->Focused());
    EXPECT_FALSE(Form1->Edit1->Focused());

    // Edit1 stays editable while listening.
    typeIntoEdit1("next.bin");
    EXPECT_EQ(Form1->Edit1->GetText(), "next.bin");

    // A disabled button takes no clicks: no second listen over the running one.
    BoxWatch boxes;
    press(Form1->Button1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(listeningOn(Port));
}

TEST_F(PelloryForm, PortTakenShowsTheSocketErrorAndButton1StaysDisabledForGood)
{
    os::Fd holder = holdPort(Port);
    ASSERT_TRUE(holder.valid());

    BoxWatch boxes;
    press(Form1->Button1);

    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_THAT(boxes.texts()[0], HasSubstr(std::strerror(EADDRINUSE)));
    // Open raised, so had Button1 been disabled after it, it would still be enabled.
    EXPECT_FALSE(Form1->Button1->GetEnabled());
    EXPECT_FALSE(Form1->ServerSocket1->GetActive());
    EXPECT_TRUE(Form1->Widget()->isVisible());

    // Open failed is final: even with the port free again nothing enables Button1.
    holder.reset();
    press(Form1->Button1);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_FALSE(Form1->Button1->GetEnabled());
    EXPECT_FALSE(listeningOn(Port));
}

TEST_F(PelloryForm, SendsTheFileAsAFileStreamShowsSentDoneAndGoesBackToIdle)
{
    // Each round also proves that a second press listens again after a transfer.
    for (std::size_t size :
         {std::size_t(0), std::size_t(1), filestream::PieceSize, filestream::PieceSize + 1, std::size_t(70000)}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> content = patternBytes(size, std::uint32_t(size) + 7);
        std::filesystem::path path = fileWith(content, "file" + std::to_string(size) + ".bin");
        Form1->Edit1->SetText(path.string());

        press(Form1->Button1);
        ASSERT_TRUE(listeningOn(Port));
        auto receiving = receiveInBackground();
        ASSERT_TRUE(pumpUntil([&] { return isReady(receiving); }));
        Received received = receiving.get();

        EXPECT_TRUE(received.closedBySender);
        EXPECT_EQ(received.bytes, streamOf(content));
        EXPECT_EQ(statusText(), "sent done");
        EXPECT_EQ(shownStatus(), "sent done");
        EXPECT_TRUE(idle());
        EXPECT_FALSE(canConnect(Port)); // refused until the next press
        EXPECT_EQ(Form1->Edit1->GetText(), path.string());
    }
}

TEST_F(PelloryForm, SendsTheFileNamedInEdit1WhenTheReceiverConnects)
{
    std::filesystem::path named = fileWith(patternBytes(100, 1), "named at press");
    std::vector<std::uint8_t> later = patternBytes(5000, 2);
    std::filesystem::path namedLater = fileWith(later, "named later");

    typeIntoEdit1(named.string());
    press(Form1->Button1);
    typeIntoEdit1(namedLater.string());

    auto receiving = receiveInBackground();
    ASSERT_TRUE(pumpUntil([&] { return isReady(receiving); }));
    EXPECT_EQ(receiving.get().bytes, streamOf(later));
    EXPECT_EQ(statusText(), "sent done");
}

TEST_F(PelloryForm, AFileThatCannotBeLoadedIsShownNothingIsSentAndTheServerKeepsListening)
{
    std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::path tooLong = dir / "four GiB";
    makeSparseFile(tooLong, 0x100000000ull);

    struct Case {
        std::string name;
        std::string inMessage; // a part of what the box must say
    };
    const Case cases[] = {
        {"", ""},
        {(dir / "missing.bin").string(), "missing.bin"},
        {dir.path().string(), ""},
        {fifo.string(), "fifo"},
        {tooLong.string(), "four GiB"},
        {(dir / "<b>not bold</b>").string(), "<b>not bold</b>"},
    };
    for (const Case& unloadable : cases) {
        SCOPED_TRACE("Edit1 = '" + unloadable.name + "'");
        Form1->StatusBar1->SetSimpleText("earlier outcome");
        Form1->Edit1->SetText(unloadable.name);
        press(Form1->Button1);

        BoxWatch boxes;
        os::Fd receiver(connectTo(Port));
        ASSERT_TRUE(receiver.valid());
        ASSERT_TRUE(pumpUntil([&] { return !boxes.seen.empty(); }));

        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_FALSE(boxes.texts()[0].empty());
        EXPECT_THAT(boxes.texts()[0], HasSubstr(unloadable.inMessage));
        EXPECT_TRUE(boxes.seen[0].format == Qt::PlainText);
        EXPECT_EQ(peekAvailable(receiver.get()), -1) << "nothing sent, and the connection still open";
        EXPECT_TRUE(listeningOn(Port));
        EXPECT_TRUE(Form1->ServerSocket1->GetActive());
        EXPECT_EQ(Form1->ServerSocket1->Socket->ActiveConnections(), 1);
        EXPECT_FALSE(Form1->Button1->GetEnabled());
        EXPECT_EQ(statusText(), "earlier outcome");

        // A fresh form for the next case; destroying this one closes its socket.
        delete Form1;
        EXPECT_FALSE(listeningOn(Port));
        EXPECT_EQ(peekAvailable(receiver.get()), 0) << "the receiver sees the end of the stream";
        Application->CreateForm(&Form1);
        Form1->Show();
    }
}

TEST_F(PelloryForm, AfterAFailedLoadTheNextReceiverRunsTheTransferAgainForConnection0)
{
    std::vector<std::uint8_t> content = patternBytes(20000, 3);
    std::filesystem::path path = fileWith(content);
    Form1->Edit1->SetText((dir / "not there").string());
    press(Form1->Button1);

    BoxWatch boxes;
    os::Fd first(connectTo(Port));
    ASSERT_TRUE(pumpUntil([&] { return !boxes.seen.empty(); }));

    Form1->Edit1->SetText(path.string());
    auto second = receiveInBackground();
    ASSERT_TRUE(pumpUntil([&] { return isReady(second); }));

    // The transfer went to connection 0, the first receiver; closing the server
    // ended the second receiver's connection without data.
    EXPECT_EQ(readToEnd(first.get()).bytes, streamOf(content));
    Received secondReceived = second.get();
    EXPECT_TRUE(secondReceived.connected);
    EXPECT_EQ(secondReceived.count, 0u);
    EXPECT_TRUE(secondReceived.closedBySender);
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(statusText(), "sent done");
    EXPECT_TRUE(idle());
}

TEST_F(PelloryForm, AFailedSendShowsItsOutcomeClosesTheServerAndEnablesButton1)
{
    std::vector<std::uint8_t> content = patternBytes(70000, 4);
    Form1->Edit1->SetText(fileWith(content).string());

    struct Case {
        std::size_t failAfter; // stream bytes the connection takes before the failing send
        const char* status;
    };
    const Case cases[] = {
        {0, "FileLength"},
        {2, "FileLength"},
        {4, "SendData error at: 0 bytes ,GetLastErr= 104"},
        {4 + 8192, "SendData error at: 8192 bytes ,GetLastErr= 104"},
        {4 + 69999, "SendData error at: 69999 bytes ,GetLastErr= 104"},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.failAfter);
        std::size_t taken = 0;
        substituteSend([&](int fd, const void* data, std::size_t size, auto& real) -> ssize_t {
            if (taken >= failure.failAfter) {
                errno = ECONNRESET;
                return -1;
            }
            ssize_t sent = real(fd, data, std::min(size, failure.failAfter - taken));
            if (sent > 0)
                taken += std::size_t(sent);
            return sent;
        });

        press(Form1->Button1);
        auto receiving = receiveInBackground();
        ASSERT_TRUE(pumpUntil([&] { return isReady(receiving); }));
        Received received = receiving.get();

        EXPECT_EQ(statusText(), failure.status);
        EXPECT_EQ(shownStatus(), failure.status);
        EXPECT_EQ(received.count, failure.failAfter);
        EXPECT_TRUE(received.closedBySender);
        std::vector<std::uint8_t> stream = streamOf(content);
        EXPECT_TRUE(std::equal(received.bytes.begin(), received.bytes.end(), stream.begin()));
        EXPECT_TRUE(idle());
    }
}

TEST_F(PelloryForm, PartialSendsContinueFromTheFirstByteNotTaken)
{
    std::vector<std::uint8_t> content = patternBytes(70000, 5);
    Form1->Edit1->SetText(fileWith(content).string());
    std::size_t calls = 0;
    substituteSend([&](int fd, const void* data, std::size_t size, auto& real) {
        return real(fd, data, std::min(size, 1 + calls++ % 1500)); // 1 byte, 2 bytes, ...
    });

    press(Form1->Button1);
    auto receiving = receiveInBackground();
    ASSERT_TRUE(pumpUntil([&] { return isReady(receiving); }));

    EXPECT_EQ(receiving.get().bytes, streamOf(content));
    EXPECT_EQ(statusText(), "sent done");
    EXPECT_GT(calls, 70000u / 1500u);
}

// ---- Files from 2 GiB up, held whole in memory (run alone: see CMakeLists.txt)

class PelloryBigFile : public PelloryForm, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(PelloryBigFile, GoesOutWholeWithItsFullLengthInTheHeader)
{
    std::uint64_t size = GetParam();
    if (os::availableMemory() < size + (512ull << 20))
        GTEST_SKIP() << "needs " << (size >> 20) << " MiB of memory and some to spare";
    std::filesystem::path path = dir / "big";
    makeSparseFile(path, size);
    Form1->Edit1->SetText(path.string());

    press(Form1->Button1);
    auto receiving = receiveInBackground({.readWithin = 300s, .discard = true});
    ASSERT_TRUE(pumpUntil([&] { return isReady(receiving); }, 600s));
    Received received = receiving.get();

    EXPECT_EQ(received.announced(), std::uint32_t(size));
    EXPECT_EQ(received.count, 4 + size);
    EXPECT_TRUE(received.closedBySender);
    EXPECT_EQ(statusText(), "sent done");
    EXPECT_TRUE(idle());
}

INSTANTIATE_TEST_SUITE_P(From2GiB, PelloryBigFile, ::testing::Values(0x80000001ull, 0xFFFFFFFFull));

} // namespace

static const RegisterQtTestProgram program({.start = [] { Application->Initialize(); }});
