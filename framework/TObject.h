#pragma once

#include <functional>

namespace clientpick {

// Root of the framework's classes: what an event handler receives as its sender.
class TObject {
public:
    TObject() = default;
    // Framework objects have an identity (widgets, owners, links point at them), so they never copy.
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    // Objects are freed through their base.
    virtual ~TObject() = default;
};

// The plain event of every control: runs with the object that raised it.
using TNotifyEvent = std::function<void(TObject& sender)>;

} // namespace clientpick
