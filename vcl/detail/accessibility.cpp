#include "vcl/detail/accessibility.h"

#include "vcl/StdCtrls.h"

#include "qtshared/label_buddies.h"

#include <QLabel>

namespace vcl::detail {

void labelFieldsByTheLabelBesideThem(TWinControl* parent)
{
    std::vector<qtshared::PlacedControl> placed;
    for (TControl* control : parent->Controls()) {
        if (auto* container = dynamic_cast<TWinControl*>(control))
            labelFieldsByTheLabelBesideThem(container);
        placed.push_back({QRect(control->GetLeft(), control->GetTop(), control->GetWidth(), control->GetHeight()),
                          dynamic_cast<TLabel*>(control) ? qobject_cast<QLabel*>(control->Widget()) : nullptr,
                          dynamic_cast<TEdit*>(control) ? control->Widget() : nullptr});
    }
    qtshared::labelFieldsBesideLabels(placed);
}

} // namespace vcl::detail
