#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>

#include "coordinator/CoordinatorHelpers.h"
#include "coordinator/TranscriptInsertion.h"
#include "settings/InMemoryUserDefaults.h"
#include "support/async/TaskRunner.h"
#include "support/coordinator/CoordinatorHarness.h"

using namespace tessvale;
using Kind = InsertionOutcome::Kind;

namespace {

const QUuid kSession(QStringLiteral("{3f6c2a9e-1b4d-4e8f-a7c5-0d9e8f7a6b5c}"));

FocusedInsertionTargetRef targetIn(const QString& application, qint32 processIdentifier)
{
    return std::make_shared<const FocusedInsertionTarget>(FocusedApplicationTarget { application, processIdentifier },
        nullptr, nullptr, std::nullopt, std::nullopt, true);
}

// The insertion over an inserter the test answers: each call records its arguments and waits for its
// gate, when one is set, then fails with error or succeeds.
struct InsertionFixture
{
    struct Call
    {
        QString text;
        bool appendTrailingSpace;
        bool restoreClipboard;
        bool preferDirectTyping;
        CancelToken token;
    };

    InsertionFixture()
        : insertion(h.settings(),
            [this](
                QString text, bool space, bool clipboard, bool typing, FocusedInsertionTargetRef, CancelToken token) {
                calls.push_back({ text, space, clipboard, typing, token });
                return deliverAnswer(CloudAnswer<TextInsertionResult> { TextInsertionResult(), error, gate });
            })
    {
    }

    std::shared_ptr<TaskOutcome<InsertionOutcome>> start(const QString& text, FocusedInsertionTargetRef target = {})
    {
        auto outcome = std::make_shared<TaskOutcome<InsertionOutcome>>();
        insertion.claim();
        runners.push_back(captureTask(insertion.insert(text, kSession, std::move(target)), outcome));
        h.settle();
        return outcome;
    }

    CoordinatorHarness h;
    std::exception_ptr error;
    std::optional<OneShot<>> gate;
    std::vector<Call> calls;
    TranscriptInsertion insertion;
    std::vector<QCoro::Task<>> runners;
};

} // namespace

TEST(TranscriptInsertion, EachFailureOffersTheRetryItsKindAllows)
{
    struct Row
    {
        std::exception_ptr error;
        // What a retry would insert (nullopt: none offered; an empty text: the whole transcript).
        std::optional<QString> retryText;
        FocusedInsertionTargetRef target = nullptr;
        // What the user is told, when it is not the error's own description.
        QString message = QString();
    };
    const Row rows[] = {
        { errorOf(TextInsertionError(TextInsertionError::unableToTypeUnicode)), std::nullopt },
        // No target: the service's own focus message; with one, where to click back into.
        { errorOf(TextInsertionError(TextInsertionError::unableToRestoreFocus)), QString() },
        { errorOf(TextInsertionError(TextInsertionError::unableToRestoreFocus)), QString(), targetIn("Notes", 42),
            "Tessvale could not restore focus to Notes. Click back into that field and try again." },
        // The user's own copy went in instead of ours: ours can go in again.
        { errorOf(TextInsertionError(TextInsertionError::transcriptNotDelivered)), QString() },
        // The application may paste it late: kept, for the user to retry having seen the field.
        { errorOf(TextInsertionError(TextInsertionError::pasteNotTaken)), QString() },
        // The part that is in is not inserted again.
        { errorOf(TextInsertionError::partlyInserted(5, 14, 5)), QStringLiteral("the train") },
        // Keys went out that the application may have dropped: a retry could insert them twice.
        { errorOf(TextInsertionError(TextInsertionError::typingNotConfirmed)), std::nullopt },
        // Kept off an unreadable clipboard, and no other driver could insert it.
        { errorOf(TextInsertionServiceError({ "pasteboard: unreadable", "unicodeTyping: no" },
              { TextInsertionError::clipboardUnreadable, TextInsertionError::unableToTypeUnicode })),
            QString() },
    };
    const QString text = QStringLiteral("Take the train");
    for (const Row& row : rows) {
        const QString description = localizedDescription(row.error);
        SCOPED_TRACE(description.toStdString());
        InsertionFixture f;
        f.error = row.error;

        const auto outcome = f.start(text, row.target);

        ASSERT_TRUE(outcome->result);
        EXPECT_EQ(outcome->result->kind, Kind::failed);
        EXPECT_EQ(outcome->result->message, row.message.isEmpty() ? description : row.message);
        const std::optional<PendingInsertionRetry>& retry = outcome->result->retry;
        EXPECT_EQ(retry ? std::optional(retry->text) : std::nullopt,
            row.retryText && row.retryText->isEmpty() ? std::optional(text) : row.retryText);
        if (retry) {
            EXPECT_EQ(retry->sessionID, kSession);
            EXPECT_EQ(retry->target, row.target);
        }
        EXPECT_FALSE(f.insertion.isRunning());
    }
}

TEST(TranscriptInsertion, GoesInWithTheUsersSettingsAndEndsItsClaim)
{
    InsertionFixture f;
    f.h.settings().setAppendTrailingSpace(false);
    f.h.settings().setRestoreClipboard(true);
    f.h.settings().setPreferDirectTyping(true);
    OneShot<> answered = f.gate.emplace();
    const auto outcome = f.start(QStringLiteral("Dear Ada"));
    const auto ended = std::make_shared<TaskOutcome<void>>();
    QCoro::Task<> waiting = captureTask(f.insertion.waitUntilEnded(), ended);
    f.h.settle();
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0].text, QStringLiteral("Dear Ada"));
    EXPECT_FALSE(f.calls[0].appendTrailingSpace);
    EXPECT_TRUE(f.calls[0].restoreClipboard);
    EXPECT_TRUE(f.calls[0].preferDirectTyping);
    EXPECT_TRUE(f.insertion.isRunning());
    EXPECT_FALSE(ended->done);

    answered.resolve();
    f.h.settle();
    ASSERT_TRUE(outcome->result);
    EXPECT_EQ(outcome->result->kind, Kind::inserted);
    EXPECT_FALSE(f.insertion.isRunning());
    EXPECT_TRUE(ended->done);
    EXPECT_FALSE(ended->error);

    // Begun in one of our own windows: nothing goes in.
    const auto own = f.start(
        QStringLiteral("Test"), targetIn("Tessvale", static_cast<qint32>(QCoreApplication::applicationPid())));
    ASSERT_TRUE(own->result);
    EXPECT_EQ(own->result->kind, Kind::keptFromOwnWindow);
    EXPECT_EQ(f.calls.size(), 1u);
    EXPECT_FALSE(f.insertion.isRunning());
}

TEST(TranscriptInsertion, AQuitCancelsTheRunningInsertionAndEveryLaterOne)
{
    InsertionFixture f;
    f.gate.emplace();
    f.start(QStringLiteral("first"));
    ASSERT_FALSE(f.calls[0].token.isCancelled());

    f.insertion.cancelForQuit();
    EXPECT_TRUE(f.calls[0].token.isCancelled());
    f.gate->resolve();
    f.gate.reset();
    f.h.settle();
    f.start(QStringLiteral("second"));
    ASSERT_EQ(f.calls.size(), 2u);
    EXPECT_TRUE(f.calls[1].token.isCancelled());

    // Its owner going fails whoever waits for the end.
    f.insertion.claim();
    const auto ended = std::make_shared<TaskOutcome<void>>();
    QCoro::Task<> waiting = captureTask(f.insertion.waitUntilEnded(), ended);
    f.insertion.abandon();
    EXPECT_TRUE(ended->done);
    EXPECT_TRUE(ended->error);
}
