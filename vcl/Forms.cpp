#include "vcl/Forms.h"

#include "os/process.h"
#include "os/trace.h"
#include "vcl/detail/qt_start.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QWidget>
#include <cerrno> // program_invocation_name
#include <cstdlib>
#include <cstring>
#include <string>

TApplication* Application = new TApplication(nullptr);

// A form's window: a plain top-level widget, not a dialog, so Enter and Escape
// mean nothing to it. It tells its form when the user moves, resizes or closes it.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TCustomForm* form) : QWidget(nullptr, Qt::Window), m_form(form) { presentFormsAsFrames(); }

protected:
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        m_form->windowMoved(pos().x(), pos().y());
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_form->windowResized(width(), height());
    }

    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        m_form->windowClosed();
    }

private:
    // Assistive technology (a screen reader) is told that the window is an
    // application's frame, named by its caption, as a main window would be;
    // Qt would present the plain widget as a mere grouping. Once per program.
    static void presentFormsAsFrames()
    {
        static const bool installed = [] {
            QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
                if (auto* window = dynamic_cast<FormWindow*>(object))
                    return new QAccessibleWidget(window, QAccessible::Window);
                return nullptr;
            });
            return true;
        }();
        (void)installed;
    }

    // Not owned. The form's destructor deletes this window, so the pointer stays valid for as long
    // as events can arrive.
    TCustomForm* m_form;
};

// ---- TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner)
{
    SetVisible(false);
    SetWidget(new FormWindow(this));
    // Comes after SetWidget, because ApplyBounds does nothing without a widget. The outer size is
    // 328 by 267, which leaves a client area of 320 by 240.
    SetBounds(0, 0, 320 + FrameLeft + FrameRight, 240 + FrameTop + FrameBottom);
}

TCustomForm::~TCustomForm()
{
    // Done first, so that the application no longer points at this form while its components are
    // being deleted.
    if (::Application)
        ::Application->formDestroyed(this);
    // The components first, the server socket among them, while the window still stands.
    while (!Components().empty())
        delete Components().back();
    // Then the window, while the form it reports to is still whole.
    delete Widget();
}

int TCustomForm::GetClientWidth() const
{
    // A width below the frame's 8 pixels gives 0, not a negative size: 5 - 8 becomes 0.
    return std::max(0, GetWidth() - FrameLeft - FrameRight);
}

int TCustomForm::GetClientHeight() const
{
    return std::max(0, GetHeight() - FrameTop - FrameBottom);
}

void TCustomForm::ApplyBounds()
{
    QWidget* window = Widget();
    if (!window)
        return;
    // Qt positions a window by its frame, as the bounds are, and sizes it by its client area.
    window->move(GetLeft(), GetTop());
    window->resize(GetClientWidth(), GetClientHeight());
    AlignControls();
}

void TCustomForm::windowMoved(int left, int top)
{
    StoreBounds(left, top, GetWidth(), GetHeight());
}

void TCustomForm::windowResized(int clientWidth, int clientHeight)
{
    // Qt reports the client size, so the frame is added back: 400 by 300 is stored as 408 by 327.
    StoreBounds(GetLeft(), GetTop(), clientWidth + FrameLeft + FrameRight, clientHeight + FrameTop + FrameBottom);
    AlignControls();
}

// The form is only hidden, not deleted, so it can be shown again later.
void TCustomForm::windowClosed()
{
    TControl::SetVisible(false);
    if (::Application && ::Application->GetMainForm() == this)
        ::Application->Terminate();
}

void TCustomForm::Show()
{
    TControl::SetVisible(true);
    QWidget* window = Widget();
    if (window->isVisible())
        window->raise(); // a window being shown comes up on top anyway
    window->show();
    window->activateWindow();
    // A window that already has a focus widget keeps it, so showing a form again doesn't move the
    // user's place.
    if (!window->focusWidget()) {
        TWinControl* first = nullptr;
        for (TWinControl* control : TabList())
            if (!first && control->GetTabStop() && control->CanFocus())
                first = control;
        if (first)
            first->SetFocus();
    }
}

void TCustomForm::Close()
{
    Widget()->close();
}

AnsiString TCustomForm::DoGetText() const
{
    return AnsiString(Widget()->windowTitle().toUtf8().toStdString());
}

void TCustomForm::DoSetText(const AnsiString& Value)
{
    // Passing the length keeps text after an embedded zero byte.
    Widget()->setWindowTitle(QString::fromUtf8(Value.c_str(), Value.Length()));
}

// ---- TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner)
{
    // The handler captures this object, which must therefore outlive the dispatching of events.
    vcl::SetEventExceptionHandler([this](std::exception_ptr exception) { showException(exception); });
}

void TApplication::Initialize()
{
    // Before Qt starts, so that the display connection can't land on a free descriptor from 0 to
    // 2.
    os::prepareProcess();
    vcl::detail::startQtApplication();
    // Otherwise Qt could end the loop when the last visible window closes, even if that isn't the
    // main form.
    QApplication::setQuitOnLastWindowClosed(false);
    if (QFile::exists(":/ICON/MAINICON"))
        QApplication::setWindowIcon(QIcon(":/ICON/MAINICON"));
}

void TApplication::Run()
{
    if (m_mainForm) {
        m_mainForm->Show();
        // QCoreApplication::exit has no effect on a loop that hasn't started, so a Terminate
        // called before this point is remembered in the flag.
        if (!m_terminated)
            QApplication::exec();
    }
    // Ends only because a deleted component leaves its owner's list; the newest goes first.
    while (!Components().empty())
        delete Components().back();
}

void TApplication::Terminate()
{
    m_terminated = true;
    if (QCoreApplication::instance())
        QCoreApplication::exit(0);
}

AnsiString TApplication::GetTitle() const
{
    if (QCoreApplication::instance())
        return AnsiString(QCoreApplication::applicationName().toUtf8().toStdString());
    const char* slash = std::strrchr(program_invocation_name, '/');
    return slash ? slash + 1 : program_invocation_name;
}

void TApplication::ShowException(Exception* E)
{
    const AnsiString& message = E->Message;
    // Without a QApplication no box can be shown, so the message goes to the trace.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        os::writeTraceLine(GetTitle().str(), message.str());
        return;
    }
    QWidget* owner = m_mainForm && m_mainForm->Widget()->isVisible() ? m_mainForm->Widget() : nullptr;
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(GetTitle().c_str()),
                    QString::fromUtf8(message.c_str(), message.Length()), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText); // a typed file name is never markup
    box.setWindowModality(Qt::ApplicationModal);
    // Runs a nested event loop, so timers and sockets can still deliver events while the box is
    // open.
    box.exec();
}

// Rethrowing is how the stored exception's type is recovered. The bad_alloc case must precede
// std::exception, its base. An exception thrown by ShowException inside one of the inner handlers
// skips its siblings and reaches the outer catch.
void TApplication::showException(std::exception_ptr exception)
{
    try {
        try {
            std::rethrow_exception(exception);
        } catch (Exception& shown) {
            ShowException(&shown);
        } catch (const std::bad_alloc&) {
            EOutOfMemory shown("Out of memory");
            ShowException(&shown);
        } catch (const std::exception& other) {
            Exception shown(other.what());
            ShowException(&shown);
        } catch (...) {
            Exception shown("");
            ShowException(&shown);
        }
    } catch (...) {
        // Showing it failed too (no memory for the box): the loop must go on all the same.
        os::writeTrace("An exception could not be shown.\n");
    }
}

// CreateForm calls this after the description has been read, so a form that failed to load never
// becomes the main form.
void TApplication::formCreated(TCustomForm* form)
{
    if (!m_mainForm)
        m_mainForm = form;
}

void TApplication::formDestroyed(TCustomForm* form)
{
    if (m_mainForm == form)
        m_mainForm = nullptr;
}
