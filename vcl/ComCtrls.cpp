/*
 * Shows the status bar as a Qt status bar with one stretched label; both setters store their value
 * and leave it to updateText to choose the label's text.
 */
#include "vcl/ComCtrls.h"

#include <QLabel>
#include <QStatusBar>

TStatusBar::TStatusBar(TComponent* AOwner)
    : TWinControl(AOwner), m_panels(std::make_unique<TStatusPanels>()), m_bar(new QStatusBar), m_text(new QLabel)
{
    Panels = m_panels.get();
    // A text containing <b> is shown as written, not read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_bar->addWidget(m_text, 1);
    m_bar->setSizeGripEnabled(true);
    m_bar->setFocusPolicy(Qt::NoFocus);
    SetWidget(m_bar);
    // Changes the widget's focus policy, so it must follow SetWidget.
    SetTabStop(false);
    SetBounds(0, 0, 150, 19);
    SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool Value)
{
    m_simplePanel = Value;
    updateText();
}

void TStatusBar::SetSimpleText(const AnsiString& Value)
{
    m_simpleText = Value;
    updateText();
}

void TStatusBar::updateText()
{
    bool showsSimpleText = m_simplePanel || Panels->Count() == 0;
    m_text->setText(showsSimpleText ? QString::fromUtf8(m_simpleText.c_str(), m_simpleText.Length()) : QString());
}
