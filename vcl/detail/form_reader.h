// Builds a form from its form description: the text form file that the program
// carries as the resource RCDATA/<FORM CLASS NAME>, with one object per component,
// its class, its property values and the names of the handlers its events call.
#pragma once

#include "vcl/Classes.h"

#include <string>

class TCustomForm;

namespace vcl {
class TPublished;
}

namespace vcl::detail {

// Reads the description of Published's class into Form: the form's own
// properties, then each component (created owned by the form, placed on it when
// it is a control, stored in the published field of its name), and the handlers
// bound by name. Raises EResNotFound when the program carries no description,
// EClassNotFound or EReadError when it can't be read.
void readFormDescription(TCustomForm* Form, const TPublished& Published);

// The same from the description's text.
void readFormText(TCustomForm* Form, const TPublished& Published, const std::string& Text);

} // namespace vcl::detail
