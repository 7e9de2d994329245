/*
 * Connects the framework's controls to Qt widgets. A control keeps its own bounds, font and state,
 * so its setters can be called before it has a widget; SetWidget then applies the stored font,
 * bounds and enabled state. TWinControl adds the children, and with them alignment, tab order and
 * the handing down of fonts. A font change runs from TFont through OnChange to FontChanged, which
 * sets the widget's font and, in a TWinControl, goes on to the children that follow their parent's
 * font.
 */
#include "vcl/Controls.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Faces the form descriptions name, and what stands for each here. MS Sans Serif
// is a narrow bitmap face: DejaVu Sans (always installed) keeps its character
// height and is condensed to its average character width, so that texts laid out
// for it still fit their controls.
struct FaceMapping {
    const char* name;
    const char* face;
    // Width in percent of the face's normal width.
    int stretch;
};
constexpr FaceMapping FaceMappings[] = {
    {"MS Sans Serif", "DejaVu Sans", 86},
    {"MS Shell Dlg", "DejaVu Sans", 86},
    {"Tahoma", "DejaVu Sans", 92},
    {"Arial", "DejaVu Sans", 92},
};

} // namespace

void TFont::SetName(const AnsiString& Value)
{
    m_name = Value;
    changed();
}

void TFont::SetHeight(int Value)
{
    m_height = Value;
    changed();
}

// Converts pixels at 96 to the inch into points at 72 to the inch, with the sign turned round.
// Adding 48, half the divisor, rounds to the nearest point: a height of -11 gives 792 + 48 = 840,
// and 840 / 96 is 8. Division drops the fraction towards zero, so negative values need 48
// subtracted instead.
int TFont::GetSize() const
{
    int scaled = -m_height * 72;
    return (scaled >= 0 ? scaled + 48 : scaled - 48) / 96;
}

void TFont::SetStyle(int Value)
{
    m_style = Value;
    changed();
}

void TFont::SetColor(TColor Value)
{
    m_color = Value;
    changed();
}

void TFont::Assign(const TFont& Source)
{
    // Sets the fields directly, not through the setters, so that OnChange runs once, with the
    // whole font in place.
    m_name = Source.m_name;
    m_height = Source.m_height;
    m_style = Source.m_style;
    m_color = Source.m_color;
    m_charset = Source.m_charset;
    changed();
}

QFont TFont::ToQFont() const
{
    QFont font;
    const FaceMapping* mapping = nullptr;
    for (const FaceMapping& candidate : FaceMappings)
        if (strcasecmp(candidate.name, m_name.c_str()) == 0)
            mapping = &candidate;
    // A face missing from the table is asked for by its own name, at its normal width.
    font.setFamilies({QString::fromUtf8(mapping ? mapping->face : m_name.c_str())});
    font.setStyleHint(QFont::SansSerif);
    if (mapping && mapping->stretch != 100)
        font.setStretch(mapping->stretch);
    // Qt takes only pixel sizes above 0. Heights of -11 and 11 both give 11 pixels, and 0 gives 1.
    font.setPixelSize(std::max(1, std::abs(m_height)));
    font.setBold(m_style & fsBold);
    font.setItalic(m_style & fsItalic);
    font.setUnderline(m_style & fsUnderline);
    font.setStrikeOut(m_style & fsStrikeOut);
    return font;
}

void TFont::changed()
{
    if (OnChange)
        OnChange();
}

// Red is in the lowest byte and blue in the third, so 0x0000FF is red, the reverse of the usual
// RGB order.
static QColor qColor(TColor color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

static bool isSystemColor(TColor color)
{
    return color < 0;
}

// ---- TControl

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), m_widget(std::make_unique<QPointer<QWidget>>()), m_font(std::make_unique<TFont>())
{
    // A change to this control's own font ends its following of the parent's font. A font that
    // takeParentFont hands down comes through here as well, and the flag keeps it from counting as
    // such a change.
    m_font->OnChange = [this] {
        if (!m_takingParentFont)
            m_parentFont = false;
        FontChanged();
    };
}

TControl::~TControl()
{
    if (m_parent)
        m_parent->removeControl(this);
    // Qt deletes child widgets together with their parent widget. The QPointer is then null, and
    // deleting null does nothing; a plain pointer would be deleted twice.
    delete m_widget->data();
}

QWidget* TControl::Widget() const
{
    return *m_widget;
}

void TControl::SetWidget(QWidget* widget)
{
    *m_widget = widget;
    (*m_widget)->setEnabled(m_enabled);
    FontChanged();
    ApplyBounds();
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == m_parent)
        return;
    if (m_parent)
        m_parent->removeControl(this);
    m_parent = AParent;
    if (*m_widget)
        (*m_widget)->setParent(m_parent ? m_parent->Widget() : nullptr);
    if (m_parent) {
        m_parent->insertControl(this);
        if (m_parentFont)
            takeParentFont();
        // Qt's setParent hides the widget and moves it to the corner of its new parent, so the
        // bounds and the visibility have to be applied again.
        ApplyBounds();
        if (*m_widget)
            (*m_widget)->setVisible(m_visible);
        m_parent->AlignControls();
    }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    m_left = ALeft;
    m_top = ATop;
    m_width = std::max(0, AWidth);
    m_height = std::max(0, AHeight);
    ApplyBounds();
    // An aligned control keeps only what its edge leaves free: one at alBottom keeps the new
    // height, and the parent works out its position and width again.
    if (m_parent && m_align != alNone)
        m_parent->AlignControls();
}

void TControl::ApplyBounds()
{
    if (*m_widget)
        (*m_widget)->setGeometry(m_left, m_top, m_width, m_height);
}

// Records the bounds without moving the widget or aligning the parent's controls, so no resize
// follows from it.
void TControl::StoreBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    m_left = ALeft;
    m_top = ATop;
    m_width = std::max(0, AWidth);
    m_height = std::max(0, AHeight);
}

void TControl::SetAlign(TAlign Value)
{
    // With alNone the control stays where its last alignment put it, and its strip goes to the
    // others.
    m_align = Value;
    if (m_parent)
        m_parent->AlignControls();
}

bool TControl::GetEnabled() const
{
    return m_enabled;
}

void TControl::SetEnabled(bool Value)
{
    m_enabled = Value;
    if (!*m_widget)
        return;
    // Qt would pass the focus on to the next control, and an edit box taking it
    // that way selects all its text, which the next key typed replaces. Here the
    // focus goes nowhere, until the user gives it to a control.
    QWidget* focus = QApplication::focusWidget();
    // The focus may be on a widget inside this one, which would be disabled along with it. It has
    // to be cleared before setEnabled, which is what makes Qt pass it on.
    if (!Value && focus && (focus == *m_widget || (*m_widget)->isAncestorOf(focus)))
        focus->clearFocus();
    (*m_widget)->setEnabled(Value);
}

void TControl::SetVisible(bool Value)
{
    m_visible = Value;
    // Qt shows a widget without a parent as a window of its own, so True is only stored here until
    // SetParent can apply it.
    if (*m_widget && (m_parent || !Value))
        (*m_widget)->setVisible(Value);
}

void TControl::takeParentFont()
{
    // Assign runs OnChange before it returns, so the flag covers the whole change. The caller must
    // make sure that there is a parent.
    m_takingParentFont = true;
    m_font->Assign(*m_parent->GetFont());
    m_takingParentFont = false;
}

void TControl::SetColor(TColor Value)
{
    m_color = Value;
    if (!*m_widget || isSystemColor(Value))
        return;
    QPalette palette = (*m_widget)->palette();
    // Qt fills a widget's background with the Window colour only when autoFillBackground is on.
    palette.setColor(QPalette::Window, qColor(Value));
    (*m_widget)->setPalette(palette);
    (*m_widget)->setAutoFillBackground(true);
}

void TControl::FontChanged()
{
    if (!*m_widget)
        return;
    (*m_widget)->setFont(m_font->ToQFont());
    if (!isSystemColor(m_font->GetColor())) {
        QPalette palette = (*m_widget)->palette();
        // Qt widgets draw their text in different roles: labels use WindowText, edit boxes Text
        // and buttons ButtonText. Setting all three spares this code from knowing the kind of
        // widget.
        palette.setColor(QPalette::WindowText, qColor(m_font->GetColor()));
        palette.setColor(QPalette::Text, qColor(m_font->GetColor()));
        palette.setColor(QPalette::ButtonText, qColor(m_font->GetColor()));
        (*m_widget)->setPalette(palette);
    }
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// Runs before ~TComponent deletes the owned children, whose destructors would otherwise call
// removeControl on a parent whose lists are already gone.
TWinControl::~TWinControl()
{
    // Controls owned elsewhere outlive their parent here: they stand alone from now on.
    for (TControl* control : m_controls)
        control->m_parent = nullptr;
}

void TWinControl::insertControl(TControl* control)
{
    // Appending makes the order of insertion the order in which controls with the same alignment
    // are placed.
    m_controls.push_back(control);
    if (auto* winControl = dynamic_cast<TWinControl*>(control)) {
        m_tabList.push_back(winControl);
        applyTabOrder();
    }
}

void TWinControl::removeControl(TControl* control)
{
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), control), m_controls.end());
    m_tabList.erase(std::remove(m_tabList.begin(), m_tabList.end(), control), m_tabList.end());
}

int TWinControl::GetTabOrder() const
{
    if (!GetParent())
        return -1;
    const auto& list = GetParent()->m_tabList;
    // The tab order isn't stored but is the index in the parent's list, so moving one control
    // renumbers the others.
    return int(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int Value)
{
    TWinControl* parent = GetParent();
    if (!parent)
        return;
    auto& list = parent->m_tabList;
    // Taken out first, so that Value is the index the control ends up with. In A, B, C, giving A
    // the order 1 leaves B, C and then makes B, A, C; an order of 9 is clamped to 2, the end.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    Value = std::clamp(Value, 0, int(list.size()));
    list.insert(list.begin() + Value, this);
    parent->applyTabOrder();
}

void TWinControl::SetTabStop(bool Value)
{
    m_tabStop = Value;
    if (QWidget* widget = Widget()) {
        Qt::FocusPolicy policy = widget->focusPolicy();
        // Only the tab bit changes; whether a click gives the focus stays as the widget had it.
        widget->setFocusPolicy(Qt::FocusPolicy(Value ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
    }
    if (GetParent())
        GetParent()->applyTabOrder();
}

void TWinControl::applyTabOrder()
{
    // Qt takes the order in pairs: the stops A, B, C give the calls (A, B) and (B, C). A control
    // that is skipped leaves previous alone, so the chain closes over the gap.
    QWidget* previous = nullptr;
    for (TWinControl* control : m_tabList) {
        QWidget* widget = control->Widget();
        if (!widget || !control->m_tabStop)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

bool TWinControl::CanFocus() const
{
    const QWidget* widget = Widget();
    // Qt counts a widget as visible only when its ancestors are shown too, so this is false until
    // the window is shown.
    return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

bool TWinControl::Focused() const
{
    return Widget() && Widget()->hasFocus();
}

void TWinControl::SetFocus()
{
    if (Widget())
        Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::FontChanged()
{
    TControl::FontChanged();
    // Each child that takes the font runs its own FontChanged, so the font travels down until it
    // meets controls with a font of their own.
    for (TControl* control : m_controls)
        if (control->GetParentFont())
            control->takeParentFont();
}

// Places the aligned controls in a free rectangle that shrinks with each strip taken. Top and
// bottom go first and get the full width, left and right share the height between them, and
// alClient gets the rest. In an area of 300 by 200, an alTop control 20 high and an alBottom one
// 19 high leave a height of 161; an alLeft control 50 wide then leaves alClient 250 by 161, at 50,
// 20.
void TWinControl::AlignControls()
{
    int left = 0, top = 0, right = GetClientWidth(), bottom = GetClientHeight();
    // Writes the fields directly, because SetBounds on an aligned control would call AlignControls
    // again, without end.
    auto place = [](TControl* control, int l, int t, int w, int h) {
        control->m_left = l;
        control->m_top = t;
        control->m_width = std::max(0, w);
        control->m_height = std::max(0, h);
        control->ApplyBounds();
    };
    for (TAlign edge : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* control : m_controls) {
            if (control->m_align != edge || !control->m_visible)
                continue;
            int w = control->m_width, h = control->m_height;
            switch (edge) {
            case alTop:
                place(control, left, top, right - left, h);
                top += h;
                break;
            case alBottom:
                place(control, left, bottom - h, right - left, h);
                bottom -= h;
                break;
            case alLeft:
                place(control, left, top, w, bottom - top);
                left += w;
                break;
            case alRight:
                place(control, right - w, top, w, bottom - top);
                right -= w;
                break;
            // Takes nothing from the rectangle, so several alClient controls get the same place,
            // one over the other.
            case alClient: place(control, left, top, right - left, bottom - top); break;
            case alNone: break;
            }
        }
    }
}
