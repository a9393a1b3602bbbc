#include "coordinator/TranscriptInsertion.h"

#include <utility>

#include <QCoreApplication>
#include <QPointer>

#include "async/Captured.h"
#include "base/VisitError.h"
#include "coordinator/CoordinatorHelpers.h"
#include "settings/AppSettings.h"

namespace tessvale {

namespace {

std::optional<TextInsertionError::Case> insertionErrorCase(const std::exception_ptr& error)
{
    return visitError<std::optional<TextInsertionError::Case>>(
        error, std::nullopt, [](const TextInsertionError& insertionError) { return insertionError.errorCase(); },
        [](const TextInsertionServiceError& serviceError) -> std::optional<TextInsertionError::Case> {
            // No driver changed the target; one kept the transcript off an unreadable clipboard.
            if (serviceError.failureCases().contains(TextInsertionError::clipboardUnreadable))
                return TextInsertionError::clipboardUnreadable;
            return std::nullopt;
        });
}

// Of a partial insertion: the length of the text's beginning that arrived.
qsizetype insertedLength(const std::exception_ptr& error)
{
    return visitError<qsizetype>(
        error, 0, [](const TextInsertionError& insertionError) { return insertionError.insertedLength(); });
}

} // namespace

TranscriptInsertion::TranscriptInsertion(AppSettings& settings, TranscriptInserter inserter, QObject* parent)
    : QObject(parent)
    , m_settings(&settings)
    , m_inserter(std::move(inserter))
{
}

TranscriptInsertion::~TranscriptInsertion()
{
    m_lifetime.cancel();
    abandon();
}

void TranscriptInsertion::end()
{
    m_isRunning = false;
    for (OneShot<>& waiter : std::exchange(m_endWaiters, {}))
        waiter.resolve();
}

QCoro::Task<> TranscriptInsertion::waitUntilEnded()
{
    while (m_isRunning) {
        OneShot<> ended;
        m_endWaiters.append(ended);
        // Failed only by abandon(): nothing of the owner may be touched any more.
        co_await ended;
    }
}

void TranscriptInsertion::abandon()
{
    for (OneShot<>& waiter : std::exchange(m_endWaiters, {}))
        waiter.fail(CancelledError());
}

void TranscriptInsertion::cancelForQuit()
{
    m_isQuitting = true;
    // A paste not yet sent restores the clipboard at once; one already sent restores it once the
    // target has fetched the text.
    m_cancel.cancel();
}

QCoro::Task<InsertionOutcome> TranscriptInsertion::insert(
    QString text, QUuid sessionID, FocusedInsertionTargetRef target)
{
    using Kind = InsertionOutcome::Kind;
    QPointer<TranscriptInsertion> self(this);
    // A dictation begun in one of our own windows (the setup window's test button) would paste into
    // that window and count as a first success. It gets no insertion; its text stays the latest
    // transcript.
    if (target && target->application().processIdentifier == QCoreApplication::applicationPid()) {
        end();
        co_return InsertionOutcome { Kind::keptFromOwnWindow, std::nullopt, nullptr, QString(), std::nullopt };
    }

    const bool appendTrailingSpace = m_settings->appendTrailingSpace();
    const bool restoreClipboard = m_settings->restoreClipboard();
    const bool preferDirectTyping = m_settings->preferDirectTyping();
    // Quitting cancels this insertion alone; one that begins after the quit is cancelled from the start.
    if (!m_isQuitting)
        m_cancel = CancelSource();
    const CancelToken token = m_lifetime.token().combinedWith(m_cancel.token());
    QCoro::Task<Captured<TextInsertionResult>> inserting = captured(
        [&] { return m_inserter(text, appendTrailingSpace, restoreClipboard, preferDirectTyping, target, token); });
    Captured<TextInsertionResult> inserted = co_await std::move(inserting);
    // Gone with its owner, which reads nothing of this.
    if (!self)
        co_return InsertionOutcome { Kind::failed, std::nullopt, std::make_exception_ptr(CancelledError()), QString(),
            std::nullopt };
    end();
    if (inserted.value)
        co_return InsertionOutcome { Kind::inserted, std::move(inserted.value), nullptr, QString(), std::nullopt };
    co_return failure(inserted.error, text, sessionID, target);
}

InsertionOutcome TranscriptInsertion::failure(
    std::exception_ptr error, const QString& text, const QUuid& sessionID, const FocusedInsertionTargetRef& target)
{
    InsertionOutcome outcome { InsertionOutcome::Kind::failed, std::nullopt, error, localizedDescription(error),
        std::nullopt };
    const std::optional<TextInsertionError::Case> errorCase = insertionErrorCase(error);
    if (errorCase == TextInsertionError::unableToRestoreFocus) {
        outcome.retry = PendingInsertionRetry { sessionID, text, target };
        if (target) {
            outcome.message = QStringLiteral("Tessvale could not restore focus to ")
                + target->userFacingLocationSummary() + QStringLiteral(". Click back into that field and try again.");
        }
    } else if (errorCase == TextInsertionError::transcriptNotDelivered
        || errorCase == TextInsertionError::clipboardUnreadable || errorCase == TextInsertionError::pasteNotTaken) {
        // Nothing of ours reached the target, so inserting again is safe; a paste nobody was seen to take
        // is not known to have arrived, and is kept for a retry the user decides on, having seen the field.
        outcome.retry = PendingInsertionRetry { sessionID, text, target };
    } else if (errorCase == TextInsertionError::transcriptPartlyInserted) {
        // What arrived is counted exactly: a retry inserts the rest.
        outcome.retry = PendingInsertionRetry { sessionID, text.mid(insertedLength(error)), target };
    }
    // Any other failure offers no retry. The text stays the latest transcript, for copying.
    return outcome;
}

} // namespace tessvale
