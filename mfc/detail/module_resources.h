// The program's own resources: the dialog templates, strings, icons and version
// block that the resource compiler wrote from the script when the program was
// built, read as the constants they are.
#pragma once

#include "mfc/detail/compiled_resources.h"

#include <span>

namespace mfc::detail {

using DialogTemplate = ResourceDialog<LinkedData>;
using DialogControl = ResourceControl<LinkedData>;

// Empty when the program was linked without a compiled script.
const ResourceSection& moduleResources();

// The resource with that id among resources, or null.
template <class Resource>
const Resource* findResource(std::span<const Resource> resources, int id)
{
    for (const Resource& resource : resources)
        if (resource.id == id)
            return &resource;
    return nullptr;
}

} // namespace mfc::detail
