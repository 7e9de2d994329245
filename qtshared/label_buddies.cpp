/*
 * Pairs labels with edit boxes by geometry alone, testing each label against every other control.
 */
#include "qtshared/label_buddies.h"

#include <QLabel>

namespace qtshared {

void labelFieldsBesideLabels(const std::vector<PlacedControl>& controls)
{
    for (const PlacedControl& text : controls) {
        if (!text.label || text.label->text().contains(QLatin1Char('&')))
            continue;
        const QRect& at = text.place;
        // A label at y 10, 8 high, has its middle at 14; a box covering 12 to 23 is on its row.
        const int middle = at.y() + at.height() / 2;
        const PlacedControl* nearest = nullptr;
        for (const PlacedControl& other : controls) {
            const QRect& there = other.place;
            if (&other != &text && there.x() > at.x() && (!nearest || there.x() < nearest->place.x()) &&
                there.y() <= middle && middle < there.y() + there.height())
                nearest = &other;
        }
        // A nearer control that is no edit box leaves the label without a buddy.
        if (nearest && nearest->field)
            text.label->setBuddy(nearest->field);
    }
}

} // namespace qtshared
