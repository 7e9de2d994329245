#include "mfc/detail/module_resources.h"

namespace mfc::detail {

// Weak, as a program without a compiled script has no resource section, like an
// executable without resources: the framework then finds none.
extern const ResourceSection resourceSection [[gnu::weak]];

const ResourceSection& moduleResources()
{
    static const ResourceSection none{};
    return &resourceSection ? resourceSection : none;
}

} // namespace mfc::detail
