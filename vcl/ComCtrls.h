// The status bar: a strip along the bottom of a form that shows one text (its
// simple text) or a row of panels.
#pragma once

#include "vcl/Controls.h"

class QLabel;
class QStatusBar;

// The panels of a status bar. Panels with texts of their own are not supported
// here: the collection stays empty.
class TStatusPanels : public TObject {
public:
    int Count() const { return 0; }
};

class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* AOwner);
    ~TStatusBar() override;

    TStatusPanels* Panels;

    // SimplePanel True shows only the simple text. False with no panels shows the
    // simple text as well: a bar without panels has nothing else to show, and a
    // text written to it must not vanish.
    bool GetSimplePanel() const { return m_simplePanel; }
    void SetSimplePanel(bool Value);
    AnsiString GetSimpleText() const { return m_simpleText; }
    void SetSimpleText(const AnsiString& Value);

private:
    void updateText();

    std::unique_ptr<TStatusPanels> m_panels;
    QStatusBar* m_bar;
    QLabel* m_text;
    bool m_simplePanel = false;
    AnsiString m_simpleText;
};
