#pragma once

#include <exception>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include "async/CancelToken.h"
#include "async/OneShot.h"
#include "coordinator/CoordinatorServices.h"
#include "focus/FocusedInsertionTarget.h"
#include "insertion/TextInsertionTypes.h"

namespace tessvale {

class AppSettings;

// A transcript kept for the user to insert again, where it was meant to go.
struct PendingInsertionRetry
{
    QUuid sessionID;
    QString text;
    FocusedInsertionTargetRef target;
};

// How an insertion ended.
struct InsertionOutcome
{
    enum class Kind {
        // The whole text arrived: result says how.
        inserted,
        // It did not: error says why, message is what the user is told and retry what may go in again
        // (none when inserting again could duplicate text).
        failed,
        // The dictation began in one of our own windows: nothing was inserted.
        keptFromOwnWindow,
    };

    Kind kind = Kind::inserted;
    std::optional<TextInsertionResult> result;
    std::exception_ptr error;
    QString message;
    std::optional<PendingInsertionRetry> retry;
};

// The insertion of a transcript into the application the user dictated into, one at a time: its
// claim from the commit to its end, its cancellation when the application quits, whoever waits for
// its end, and the retry a failure leaves. Main thread only; destroying it ends its insertion at the
// next step and fails whoever waits for the end.
class TranscriptInsertion final : public QObject
{
    Q_OBJECT

public:
    TranscriptInsertion(AppSettings& settings, TranscriptInserter inserter, QObject* parent = nullptr);
    ~TranscriptInsertion() override;

    // Claimed when a transcript is committed or a retry begins, until the insertion has ended.
    bool isRunning() const { return m_isRunning; }
    void claim() { m_isRunning = true; }
    // The claimed insertion is over: whoever waits for its end goes on.
    void end();
    // Completes once no insertion runs; throws CancelledError when the insertion's owner goes first.
    QCoro::Task<> waitUntilEnded();
    // The owner is going: whoever waits for the end is failed now.
    void abandon();
    // Quitting: the running insertion is cancelled (a paste puts the clipboard back), and one that
    // begins afterwards is cancelled from its start.
    void cancelForQuit();

    // Inserts text with the user's insertion settings into target, then ends the claim; never throws.
    QCoro::Task<InsertionOutcome> insert(QString text, QUuid sessionID, FocusedInsertionTargetRef target);

    // The retry the last failure or a recovered transcript offers.
    const std::optional<PendingInsertionRetry>& pendingRetry() const { return m_pendingRetry; }
    void setPendingRetry(std::optional<PendingInsertionRetry> retry) { m_pendingRetry = std::move(retry); }

private:
    static InsertionOutcome failure(
        std::exception_ptr error, const QString& text, const QUuid& sessionID, const FocusedInsertionTargetRef& target);

    AppSettings* m_settings;
    TranscriptInserter m_inserter;
    CancelSource m_lifetime;
    // This insertion's own cancellation beside the owner's lifetime.
    CancelSource m_cancel;
    bool m_isQuitting = false;
    bool m_isRunning = false;
    QList<OneShot<>> m_endWaiters;
    std::optional<PendingInsertionRetry> m_pendingRetry;
};

} // namespace tessvale
