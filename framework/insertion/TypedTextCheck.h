#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "async/CancelToken.h"
#include "focus/FocusedAppDiagnosticsService.h"
#include "focus/FocusedInsertionTarget.h"

namespace tessvale {

class Sleeper;

// What the field itself shows of typed keys: its text, read through accessibility before the keys and
// after them. The keys count once the field shows every one of them: an application that reads its
// keys may hand them on (a browser to its page) and take them in later, or drop them.
class TypedTextCheck
{
public:
    // How long a field may take to show typed text: a browser updates its accessible text only once
    // the page has handled the keys, late on a busy machine.
    static constexpr std::chrono::milliseconds changeTimeout { 5000 };
    static constexpr std::chrono::milliseconds pollInterval { 50 };

    enum class Evidence {
        // The field shows the text typed in place of its selection; or, corrected as some fields do,
        // text at least that long that has stopped changing.
        whole,
        // The field showed its text throughout, and it stayed as it was.
        unchanged,
        // The field changed, but never showed the whole text by the time limit.
        partial,
        // Nothing can tell: no text field that shows its text.
        unknown,
    };

    // Reads the captured field's text before the keys go out.
    static TypedTextCheck before(std::shared_ptr<FocusedAppDiagnosticsService> diagnostics,
        const FocusedInsertionTarget* target, const QString& text);

    // Waits until the field shows the whole text, or the time is up.
    static QCoro::Task<Evidence> awaitWholeText(TypedTextCheck check, Sleeper* sleeper, CancelToken token);

private:
    std::shared_ptr<FocusedAppDiagnosticsService> m_diagnostics;
    AccessibilityElement m_element;
    std::optional<QString> m_before;
    QString m_expected;
};

} // namespace tessvale
