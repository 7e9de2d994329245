#include "vcl/StdCtrls.h"

#include "qtshared/file_drop.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <climits>

static QString qText(const AnsiString& text)
{
    // The length is passed along, so a zero byte inside the text doesn't cut it short.
    return QString::fromUtf8(text.c_str(), text.Length());
}

static AnsiString ansiText(const QString& text)
{
    return AnsiString(text.toUtf8().toStdString());
}

// ---- TButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner), m_button(new QPushButton)
{
    // Outside a dialog Qt already leaves Enter alone; say so for any parent.
    m_button->setAutoDefault(false);
    m_button->setDefault(false);
    QObject::connect(m_button, &QPushButton::clicked, m_button, [this] { vcl::DispatchEvent([this] { Click(); }); });
    SetWidget(m_button);
    SetBounds(0, 0, 75, 25);
}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

AnsiString TButton::DoGetText() const
{
    return ansiText(m_button->text());
}

void TButton::DoSetText(const AnsiString& Value)
{
    m_button->setText(qText(Value));
}

// ---- TEdit

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner), m_edit(new QLineEdit)
{
    m_edit->setMaxLength(INT_MAX);
    // A file dropped from the file manager gives its name, never its URI as text.
    qtshared::acceptDroppedFile(m_edit);
    SetWidget(m_edit);
    SetBounds(0, 0, 121, 21);
}

AnsiString TEdit::DoGetText() const
{
    return ansiText(m_edit->text());
}

void TEdit::DoSetText(const AnsiString& Value)
{
    m_edit->setText(qText(Value));
}

// ---- TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner), m_label(new QLabel)
{
    // Otherwise Qt would show a text that looks like HTML as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setFocusPolicy(Qt::NoFocus);
    SetWidget(m_label);
    SetBounds(0, 0, 65, 17);
}

void TLabel::Loaded()
{
    adjustSize();
}

AnsiString TLabel::DoGetText() const
{
    return ansiText(m_label->text());
}

void TLabel::DoSetText(const AnsiString& Value)
{
    m_label->setText(qText(Value));
    adjustSize();
}

void TLabel::FontChanged()
{
    TGraphicControl::FontChanged();
    adjustSize();
}

void TLabel::adjustSize()
{
    QFontMetrics metrics(GetFont()->ToQFont());
    SetBounds(GetLeft(), GetTop(), metrics.horizontalAdvance(m_label->text()), metrics.height());
}
