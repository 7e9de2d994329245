// The standard controls: a push button, a one-line edit box and a text label.
#pragma once

#include "vcl/Controls.h"

class QLabel;
class QLineEdit;
class QPushButton;

// A push button. It is never a default or cancel button here: Enter and Escape
// don't press it; a click or Space on the focused button does.
class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);

    // Runs OnClick, as a press of the button does.
    virtual void Click();

    TNotifyEvent OnClick;

protected:
    AnsiString DoGetText() const override;
    void DoSetText(const AnsiString& Value) override;

private:
    QPushButton* m_button;
};

// A one-line edit box. Its text is the typed text as UTF-8 bytes.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);

protected:
    AnsiString DoGetText() const override;
    void DoSetText(const AnsiString& Value) override;

private:
    QLineEdit* m_edit;
};

// A text drawn on its parent. It takes the size of its text in its font.
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner);

    void Loaded() override;

protected:
    AnsiString DoGetText() const override;
    void DoSetText(const AnsiString& Value) override;
    void FontChanged() override;

private:
    void adjustSize();

    QLabel* m_label;
};
