// The framework's object and component bases: components are owned by their
// owner and destroyed with it, the last created first.
#pragma once

#include "vcl/System.h"

#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return m_owner; }
    const std::vector<TComponent*>& Components() const { return m_components; }
    TComponent* FindComponent(const AnsiString& name) const;

    AnsiString Name;

private:
    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
};
