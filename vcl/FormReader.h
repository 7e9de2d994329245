// Builds a form from its form description: the text form file that the program
// carries as the resource RCDATA/<FORM CLASS NAME>, with one object per component,
// its class, its property values and the names of the handlers its events call.
#pragma once

#include "vcl/Classes.h"

#include <string>

class TCustomForm;

// A resource the program should carry is not there.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

// A class the description names is not one the reader knows.
class EClassNotFound : public Exception {
public:
    using Exception::Exception;
};

namespace vcl {

class TPublished;

// Reads the description of Published's class into Form: the form's own
// properties, then each component (created owned by the form, placed on it when
// it is a control, stored in the published field of its name), and the handlers
// bound by name. Raises EResNotFound when the program carries no description,
// EClassNotFound or EReadError when it can't be read.
void ReadFormDescription(TCustomForm* Form, const TPublished& Published);

// The same from the description's text.
void ReadFormText(TCustomForm* Form, const TPublished& Published, const std::string& Text);

} // namespace vcl
