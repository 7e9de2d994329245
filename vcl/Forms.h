// Forms and the application object: a form is a top-level window built from its
// form description; the application object runs the message loop and shows the
// exceptions that escape event handlers.
#pragma once

#include "vcl/Controls.h"
#include "vcl/detail/form_reader.h"
#include "vcl/detail/published.h"

#include <exception>
#include <memory>

class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;

    // Left, Top, Width and Height are the outer bounds, frame included; the client
    // area is smaller by the standard frame.
    int GetClientWidth() const override;
    int GetClientHeight() const override;

    // Brings the window up; the focus, when no widget of it has it yet, goes to
    // the first control in the tab order that can take it.
    void Show();
    // As the close box does: the main form's close ends the application's loop.
    void Close();

    // Carried by the form description; the layer keeps the toolkit's own scaling.
    bool OldCreateOrder = false;
    int PixelsPerInch = 96;
    int TextHeight = 13;

    // Widths of the standard frame: borders and caption.
    static constexpr int FrameLeft = 4, FrameTop = 23, FrameRight = 4, FrameBottom = 4;

protected:
    AnsiString DoGetText() const override;
    void DoSetText(const AnsiString& Value) override;
    void ApplyBounds() override;

private:
    friend class FormWindow;
    void windowMoved(int left, int top);
    void windowResized(int clientWidth, int clientHeight);
    void windowClosed();
};

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner);

    // Called once, first: prepares the process (SIGPIPE ignored, descriptors 0
    // to 2 open), connects to the display and takes the icon MAINICON. Without a
    // display it says so in one line and ends the process with exit code 1.
    void Initialize();

    // Creates a form of TFormClass owned by the application, with the components,
    // properties and event bindings of its form description, and stores it in
    // *Reference. The first form created becomes the main form.
    template <class TFormClass>
    void CreateForm(TFormClass** Reference)
    {
        std::unique_ptr<TFormClass> form(new TFormClass(this));
        vcl::detail::readFormDescription(form.get(), vcl::PublishedOf<TFormClass>());
        *Reference = form.release();
        formCreated(*Reference);
    }

    // Shows the main form and dispatches messages until it is closed; then
    // destroys the forms.
    void Run();
    void Terminate();

    // Shows the exception's message in a message box; returns when it is closed.
    void ShowException(Exception* E);

    TCustomForm* GetMainForm() const { return m_mainForm; }
    // The program's name, the title of its boxes.
    AnsiString GetTitle() const;

private:
    friend class TCustomForm;
    void formCreated(TCustomForm* form);
    void formDestroyed(TCustomForm* form);
    void showException(std::exception_ptr exception);

    TCustomForm* m_mainForm = nullptr;
    bool m_terminated = false;
};

extern TApplication* Application;
