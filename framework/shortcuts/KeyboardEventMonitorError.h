#pragma once

#include "base/TessvaleError.h"

namespace tessvale {

// Why global keyboard monitoring could not start.
class KeyboardEventMonitorError : public TessvaleError
{
public:
    enum class Case {
        unavailable,
    };

    explicit KeyboardEventMonitorError(Case errorCase = Case::unavailable);

    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

} // namespace tessvale
