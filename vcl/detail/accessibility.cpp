#include "vcl/detail/accessibility.h"

#include "vcl/StdCtrls.h"

#include <QLabel>

namespace vcl::detail {

void labelFieldsByTheLabelBesideThem(TWinControl* parent)
{
    const std::vector<TControl*>& controls = parent->Controls();
    for (TControl* control : controls) {
        if (auto* container = dynamic_cast<TWinControl*>(control))
            labelFieldsByTheLabelBesideThem(container);
        auto* label = dynamic_cast<TLabel*>(control) ? qobject_cast<QLabel*>(control->Widget()) : nullptr;
        // A caption with an '&' is left alone: as a label its mnemonic would
        // become a key the form doesn't have, and the '&' it shows would go.
        if (!label || label->text().contains(QLatin1Char('&')))
            continue;
        const int middle = control->GetTop() + control->GetHeight() / 2;
        TControl* nearest = nullptr;
        for (TControl* other : controls)
            if (other != control && other->GetLeft() > control->GetLeft() &&
                (!nearest || other->GetLeft() < nearest->GetLeft()) && other->GetTop() <= middle &&
                middle < other->GetTop() + other->GetHeight())
                nearest = other;
        if (dynamic_cast<TEdit*>(nearest))
            label->setBuddy(nearest->Widget());
    }
}

} // namespace vcl::detail
