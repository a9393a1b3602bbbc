#include "insertion/TypedTextCheck.h"

#include "async/Sleeper.h"
#include "base/Logging.h"

namespace tessvale {

namespace {

// Text fields and areas, but for a terminal, which shows what its program writes: a password prompt
// or a program that reads keys without echo takes typed text and shows none of it.
bool showsWhatIsTyped(Accessibility& accessibility, const FocusedInsertionTarget& target)
{
    const std::optional<QString>& role = target.focusedElementRole();
    if (!target.focusedElement() || !target.requiresTextFocusRestore()
        || (role != QStringLiteral("AXTextField") && role != QStringLiteral("AXTextArea")))
        return false;
    return accessibility.stringAttribute(target.focusedElement(), AccessibilityStringAttribute::subrole)
        != QStringLiteral("AXTerminal");
}

// A line break goes out as one Return key, which the field takes as a line feed.
QString asTyped(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

TypedTextCheck TypedTextCheck::before(std::shared_ptr<FocusedAppDiagnosticsService> diagnostics,
    const FocusedInsertionTarget* target, const QString& text)
{
    TypedTextCheck check;
    if (!target || text.isEmpty() || !showsWhatIsTyped(diagnostics->accessibility(), *target))
        return check;
    const std::optional<AccessibleTextState> state = diagnostics->accessibility().textState(target->focusedElement());
    if (!state)
        return check;
    QString expected = state->text.left(state->selectionStart) + asTyped(text) + state->text.mid(state->selectionEnd);
    // Typing over a selection of the very same text changes nothing the field could show.
    if (expected == state->text)
        return check;
    check.m_diagnostics = std::move(diagnostics);
    check.m_element = target->focusedElement();
    check.m_before = state->text;
    check.m_expected = std::move(expected);
    return check;
}

QCoro::Task<TypedTextCheck::Evidence> TypedTextCheck::awaitWholeText(
    TypedTextCheck check, Sleeper* sleeper, CancelToken token)
{
    if (!check.m_before)
        co_return Evidence::unknown;
    Accessibility& accessibility = check.m_diagnostics->accessibility();
    const MonotonicTime deadline = sleeper->now() + changeTimeout;
    bool read = false;
    bool changed = false;
    std::optional<QString> previous;
    while (true) {
        const std::optional<AccessibleTextState> now = accessibility.textState(check.m_element);
        if (now && now->text == check.m_expected)
            co_return Evidence::whole;
        changed = changed || (now && now->text != *check.m_before);
        // A field that corrects what is typed (a capital letter, punctuation) shows other text, as long
        // or longer; keys still on their way, or dropped, leave it shorter.
        if (now && now->text != *check.m_before && now->text.size() >= check.m_expected.size() && previous == now->text)
            co_return Evidence::whole;
        read = read || now.has_value();
        previous = now ? std::optional(now->text) : std::nullopt;
        if (sleeper->now() >= deadline) {
            if (!read)
                qCInfo(lcTextInsertion) << "the field's text could not be read back after typing";
            else
                qCInfo(lcTextInsertion) << "the field shows" << (now ? now->text.size() : -1) << "UTF-16 units, not"
                                        << check.m_expected.size();
            if (!read)
                co_return Evidence::unknown;
            co_return changed ? Evidence::partial : Evidence::unchanged;
        }
        QCoro::Task<> pause = sleeper->sleep(pollInterval, token);
        co_await pause;
    }
}

} // namespace tessvale
