/*
 * A component enters its owner's list when it is built and leaves it when destroyed; names are
 * looked up among direct children only.
 */
#include "vcl/Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : m_owner(AOwner)
{
    if (m_owner)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent()
{
    while (!m_components.empty()) {
        TComponent* last = m_components.back();
        m_components.pop_back();
        // Cleared first, so the child's destructor doesn't search the list it has just left.
        last->m_owner = nullptr;
        delete last;
    }
    if (m_owner) {
        auto& siblings = m_owner->m_components;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

TComponent* TComponent::FindComponent(const AnsiString& name) const
{
    for (TComponent* component : m_components)
        if (component->Name == name)
            return component;
    return nullptr;
}
