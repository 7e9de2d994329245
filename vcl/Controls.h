// Controls: components that stand on a form. Each control stands for one Qt
// widget, which it creates and owns; positions and sizes are pixels within the
// parent's client area, as the form description gives them.
#pragma once

#include "vcl/Classes.h"

#include <functional>
#include <memory>
#include <vector>

class QFont;
class QWidget;
template <class T>
class QPointer;
class TWinControl;

// Colours: an RGB value (0x00BBGGRR), or a system colour (high bit set) that the
// toolkit's palette supplies.
using TColor = int;
inline constexpr TColor clWindowText = int(0x80000008u);
inline constexpr TColor clBtnFace = int(0x8000000Fu);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
inline constexpr int DEFAULT_CHARSET = 1;

// A control's font as the form description names it. Height < 0 is the
// character height in pixels; the face is mapped onto one the machine has.
class TFont : public TObject {
public:
    AnsiString GetName() const { return m_name; }
    void SetName(const AnsiString& Value);
    int GetHeight() const { return m_height; }
    void SetHeight(int Value);
    // Points at 96 pixels per inch.
    int GetSize() const;
    void SetStyle(int Value);
    TColor GetColor() const { return m_color; }
    void SetColor(TColor Value);
    void SetCharset(int Value) { m_charset = Value; }

    // Takes every value of Source; OnChange runs once.
    void Assign(const TFont& Source);

    // The face that stands for this font here.
    QFont ToQFont() const;

    std::function<void()> OnChange;

private:
    void changed();

    AnsiString m_name = "MS Sans Serif";
    int m_height = -11;
    int m_style = 0;
    TColor m_color = clWindowText;
    int m_charset = DEFAULT_CHARSET;
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* GetParent() const { return m_parent; }
    virtual void SetParent(TWinControl* AParent);

    int GetLeft() const { return m_left; }
    int GetTop() const { return m_top; }
    virtual int GetWidth() const { return m_width; }
    virtual int GetHeight() const { return m_height; }
    void SetLeft(int Value) { SetBounds(Value, m_top, m_width, m_height); }
    void SetTop(int Value) { SetBounds(m_left, Value, m_width, m_height); }
    void SetWidth(int Value) { SetBounds(m_left, m_top, Value, m_height); }
    void SetHeight(int Value) { SetBounds(m_left, m_top, m_width, Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    TAlign GetAlign() const { return m_align; }
    void SetAlign(TAlign Value);

    bool GetEnabled() const;
    void SetEnabled(bool Value);
    void SetVisible(bool Value);

    // Text and Caption are one property, the control's window text.
    AnsiString GetText() const { return DoGetText(); }
    void SetText(const AnsiString& Value) { DoSetText(Value); }
    AnsiString GetCaption() const { return GetText(); }
    void SetCaption(const AnsiString& Value) { SetText(Value); }

    TFont* GetFont() const { return m_font.get(); }
    // A control uses its parent's font until a font property of its own is set.
    bool GetParentFont() const { return m_parentFont; }
    TColor GetColor() const { return m_color; }
    void SetColor(TColor Value);

    // Called by the form description's reader once every property is set.
    virtual void Loaded() {}

    // The widget that stands for this control.
    QWidget* Widget() const;

protected:
    // Takes ownership of the widget that stands for this control.
    void SetWidget(QWidget* widget);
    virtual AnsiString DoGetText() const { return m_text; }
    virtual void DoSetText(const AnsiString& Value) { m_text = Value; }
    virtual void FontChanged();
    // Puts the control's bounds onto its widget.
    virtual void ApplyBounds();
    // Takes bounds that the widget already has (moved or resized by the user).
    void StoreBounds(int ALeft, int ATop, int AWidth, int AHeight);

private:
    friend class TWinControl;
    // Takes the parent's font without giving up ParentFont.
    void takeParentFont();

    // Empty once the toolkit has destroyed the widget.
    std::unique_ptr<QPointer<QWidget>> m_widget;
    TWinControl* m_parent = nullptr;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    TAlign m_align = alNone;
    bool m_visible = true;
    bool m_parentFont = true;
    bool m_takingParentFont = false;
    bool m_enabled = true;
    TColor m_color = clBtnFace;
    AnsiString m_text;
    std::unique_ptr<TFont> m_font;
};

// A control drawn on its parent; it never takes the focus.
class TGraphicControl : public TControl {
public:
    using TControl::TControl;
};

// A control that can hold the focus and other controls.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    // Position in the parent's tab order; -1 when the control has no parent.
    int GetTabOrder() const;
    void SetTabOrder(int Value);
    bool GetTabStop() const { return m_tabStop; }
    void SetTabStop(bool Value);

    bool CanFocus() const;
    bool Focused() const;
    void SetFocus();

    const std::vector<TControl*>& Controls() const { return m_controls; }
    // The controls that take part in the tab order, in that order.
    const std::vector<TWinControl*>& TabList() const { return m_tabList; }

    virtual int GetClientWidth() const { return GetWidth(); }
    virtual int GetClientHeight() const { return GetHeight(); }

protected:
    // Places the aligned controls along the edges of the client area.
    void AlignControls();
    void FontChanged() override;

private:
    friend class TControl;
    void insertControl(TControl* control);
    void removeControl(TControl* control);
    void applyTabOrder();

    std::vector<TControl*> m_controls;
    std::vector<TWinControl*> m_tabList;
    bool m_tabStop = true;
};
