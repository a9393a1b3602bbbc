#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include "cloud/CloudClientError.h"
#include "cloud/CloudTransportError.h"
#include "cloud/ServerStreamMessage.h"
#include "coordinator/CoordinatorHelpers.h"
#include "support/async/TaskRunner.h"
#include "support/auth/InMemorySecretStore.h"
#include "support/coordinator/CoordinatorHarness.h"

using namespace std::chrono_literals;
using namespace tessvale;
using Access = DictationCoordinatorTestAccess;
using Case = ClientStreamMessage::Case;

namespace {

// An account request (the restore's or a start's) that waits for the driver to answer it.
struct AccountCall
{
    OneShot<> gate;
    std::exception_ptr error;
};

QCoro::Task<ClientMeResponse> awaitAnswer(std::shared_ptr<AccountCall> call)
{
    co_await call->gate;
    if (call->error)
        std::rethrow_exception(call->error);
    co_return CoordinatorHarness::sampleMe();
}

ServerStreamMessage state(const QUuid& id, const char* name)
{
    return ServerStreamMessage::sessionStateChanged({ id, FSharpUnionCase(QString::fromLatin1(name)), std::nullopt });
}

// One seed's run: the coordinator on fakes and virtual time, driven by random user, service and clock
// events, with what must hold checked after each step.
class Model
{
public:
    explicit Model(unsigned seed, bool tracing)
        : m_random(seed)
        , m_tracing(tracing)
    {
        h = std::make_unique<CoordinatorHarness>();
        h->onInvariantViolation = [this](const QString& violation) { fail(violation); };
        h->prepareDictation();
        CoordinatorServices& s = h->services();
        s.cloud.fetchMe = [this](QUrl, QString) {
            auto call = std::make_shared<AccountCall>();
            m_accountCalls.push_back(call);
            m_everyAccountCall.push_back(call);
            return awaitAnswer(call);
        };
        const auto makeStream = s.webSocketFactory;
        s.webSocketFactory = [this, makeStream](const QUrl& url, const QString& key) {
            if (m_signOutAsked)
                fail(QStringLiteral("a dictation opened after Sign Out"));
            WebSocketTransport transport = makeStream(url, key);
            h->stream().holdSends = std::exchange(m_holdNextOpening, false);
            return transport;
        };
        const auto insert = s.insertTranscript;
        s.insertTranscript = [this, insert](QString text, bool space, bool clipboard, bool typing,
                                 FocusedInsertionTargetRef target, CancelToken token) {
            const QUuid session = Access::sessionID(c()).value_or(QUuid());
            if (!m_insertedSessions.insert(session).second)
                fail(QStringLiteral("a second insertion for session ") + logID(session));
            if (m_signedOutSessions.count(session))
                fail(QStringLiteral("an insertion after sign-out for session ") + logID(session));
            if (m_cancelledSessions.count(session))
                fail(QStringLiteral("an insertion of the cancelled session ") + logID(session));
            return insert(std::move(text), space, clipboard, typing, std::move(target), std::move(token));
        };
        const auto startRecorder = s.recorder.start;
        s.recorder.start
            = [this, startRecorder](const std::optional<QString>& device, RecorderClient::ChunkHandler chunks,
                  RecorderClient::LevelHandler levels, RecorderClient::CaptureEndedHandler ended) {
                  if (m_stopAsked && c().triggerMode() == DictationTriggerMode::pushToTalk)
                      fail(QStringLiteral("the microphone started after push to talk was released"));
                  if (m_signOutAsked)
                      fail(QStringLiteral("the microphone started after Sign Out"));
                  startRecorder(device, std::move(chunks), std::move(levels), std::move(ended));
              };
        QObject::connect(&c(), &DictationCoordinator::phaseChanged, &c(), [this](DictationPhase phase) {
            const DictationPhase previous = std::exchange(m_phase, phase);
            if (phase == DictationPhase::error && isDictationPhase(previous) && !c().isShowingFailure())
                fail(QStringLiteral("a dictation ended by a failure without the HUD saying so"));
            if ((previous == DictationPhase::starting || previous == DictationPhase::recording)
                && phase == DictationPhase::ready && !Access::sessionID(c()) && !m_quit)
                fail(QStringLiteral("a dictation in phase ") + caseName(previous)
                    + QStringLiteral(" ended without a stop, a failure or a completion"));
        });
        // Once signed out, no dictation begun before may insert its text.
        QObject::connect(&c(), &DictationCoordinator::isAuthenticatedChanged, &c(), [this](bool signedIn) {
            if (signedIn)
                m_signOutAsked = false;
            if (signedIn)
                return;
            for (const auto& stream : h->streams)
                m_signedOutSessions.insert(stream->sessionID());
            if (const std::optional<QUuid> session = Access::sessionID(c()))
                m_signedOutSessions.insert(*session);
        });
        QObject::connect(&c(), &DictationCoordinator::activityLogChanged, &c(), [this] {
            m_clears += c().activityLog().first().message.endsWith(QStringLiteral(". Cleared local credentials."));
        });
        Access::restoreSavedSession(c());
        h->settle();
    }

    ~Model()
    {
        // A keyring still held is left so: the coordinator may go while a start waits on it. It answers
        // afterwards, as the real one does, so the start waiting on it ends.
        const std::shared_ptr<InMemorySecretStore> keyring = h->sharedSecrets();
        h.reset();
        keyring->release();
        // Account requests still waiting, or answered on a turn that never came, end as the real
        // client's do when their caller goes.
        for (const std::shared_ptr<AccountCall>& call : m_everyAccountCall)
            call->gate.fail(CancelledError());
        QCoreApplication::processEvents();
    }

    // The first broken rule, with the steps that led to it; empty when all held.
    QString run(int steps)
    {
        for (int step = 0; step < steps && m_failure.isEmpty() && !m_quit; ++step)
            this->step();
        if (m_failure.isEmpty() && !m_quit)
            waitOutTimeouts();
        return m_failure.isEmpty() ? QString() : m_failure + QStringLiteral("\nSteps:\n") + m_trace.join('\n');
    }

private:
    struct Action
    {
        const char* name;
        int weight;
        std::function<bool()> enabled;
        std::function<void()> act;
    };

    DictationCoordinator& c() { return h->coordinator(); }
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    // The newest stream while its session is the coordinator's, with the session it opened.
    CoordinatorHarness::ScriptedStream* current()
    {
        if (h->streams.isEmpty() || h->stream().disconnected || h->stream().sessionID().isNull()
            || !h->stream().heldSends.isEmpty() || m_endedStreams.count(&h->stream()))
            return nullptr;
        return &h->stream();
    }
    bool stopSent() { return current() && current()->count(Case::stopSession) > 0; }
    // The service's session moves on: after its commit or its completed state only the completion
    // follows, after its failure nothing.
    bool beforeCommit()
    {
        return current() && !m_committedSessions.count(current()->sessionID())
            && !m_failedSessions.count(current()->sessionID());
    }

    // The opening of the newest stream ends with error.
    void endOpening(std::exception_ptr error)
    {
        m_endedStreams.insert(&h->stream());
        h->stream().failOpening(std::move(error));
    }
    bool openingWaits() { return !h->streams.isEmpty() && !h->stream().heldSends.isEmpty(); }
    void serve(const ServerStreamMessage& message) { current()->deliver(message); }

    // An answer is an event of its own: the tasks posted before it (a release, say) run first. What the
    // coordinator was told is noted the same way, in the order it reads it.
    void later(std::function<void()> answer) { h->later(std::move(answer)); }

    void fail(const QString& what)
    {
        if (m_failure.isEmpty())
            m_failure = what;
    }

    void answerAccountCall()
    {
        const auto chosen = m_accountCalls.begin() + pick(static_cast<int>(m_accountCalls.size()));
        const std::shared_ptr<AccountCall> call = *chosen;
        m_accountCalls.erase(chosen);
        const int outcome = pick(4);
        m_rejections += outcome == 1;
        if (outcome == 1)
            call->error = errorOf(CloudClientError::requestFailed(401, QStringLiteral("Unauthorized")));
        else if (outcome == 2)
            call->error = errorOf(CloudClientError::requestFailed(503, QStringLiteral("Service unavailable")));
        else if (outcome == 3)
            call->error = errorOf(
                CloudTransportError(CloudTransportError::Code::timedOut, QStringLiteral("The request timed out.")));
        m_trace.append(
            QStringLiteral("    answered with ") + QStringList { "success", "401", "503", "time-out" }.value(outcome));
        later([call]() mutable { call->gate.resolve(); });
    }

    // What the user does.
    std::vector<Action> userActions()
    {
        const auto always = [] { return true; };
        const auto accountCallWaits = [this] { return !m_accountCalls.empty(); };
        return {
            { "press", 6, always,
                [this] {
                    // The hold is recognized a moment after its key went down: the press is judged then.
                    const MonotonicTime keyDown = h->sleeper().now();
                    const bool failureShownAtKeyDown = c().isShowingFailure();
                    const Duration holds[] = { 0ms, 220ms, 600ms };
                    if (const Duration hold = holds[pick(3)]; hold > 0ms)
                        h->advance(hold);
                    later([this, failureShownAtKeyDown] {
                        m_stopAsked = false;
                        notePress(failureShownAtKeyDown);
                    });
                    c().startPushToTalk(keyDown);
                    later([this] { checkPress(); });
                    h->settle();
                    checkAnswered(QStringLiteral("push-to-talk press"));
                } },
            { "release", 5, always,
                [this] {
                    later([this] { m_stopAsked = true; });
                    c().stopPushToTalk();
                } },
            { "toggle", 5, always,
                [this] {
                    later([this] {
                        m_stopAsked = false;
                        notePress(false);
                        noteCancel();
                    });
                    c().toggleHandsFree(h->sleeper().now());
                    later([this] { checkPress(); });
                    h->settle();
                    checkAnswered(QStringLiteral("toggle"));
                    checkCancelled();
                } },
            { "stop button", 2, always,
                [this] {
                    later([this] {
                        m_stopAsked = true;
                        noteCancel();
                    });
                    c().stopDictation();
                    h->settle();
                    checkCancelled();
                } },
            { "account answer", 4, accountCallWaits, [this] { answerAccountCall(); } },
            { "browser sign-in completes", 1, [this] { return !m_keyringHeld; },
                [this] { h->signInThroughTheBrowser(); } },
            { "sign-out", 1, always,
                [this] {
                    m_signOutAsked = true;
                    // From the moment it is asked, no dictation begun before may insert its text.
                    for (const auto& stream : h->streams)
                        m_signedOutSessions.insert(stream->sessionID());
                    c().signOut();
                } },
        };
    }

    // What the service sends on the open stream.
    std::vector<Action> serviceActions()
    {
        const auto streaming = [this] { return current() != nullptr; };
        return {
            { "SessionStarted", 5, streaming,
                [this] { serve(ServerStreamMessage::sessionStarted(current()->sessionID())); } },
            { "state Recording", 1, [this] { return beforeCommit(); },
                [this] { serve(state(current()->sessionID(), "Recording")); } },
            { "state FinalizingStt", 2, [this] { return beforeCommit(); },
                [this] { serve(state(current()->sessionID(), "FinalizingStt")); } },
            { "state PostProcessing", 1, [this] { return beforeCommit(); },
                [this] { serve(state(current()->sessionID(), "PostProcessing")); } },
            { "state Completed", 1, streaming,
                [this] {
                    const char* names[] = { "Completed", "CompletedEmpty", "CanceledByClient" };
                    m_committedSessions.insert(current()->sessionID());
                    serve(state(current()->sessionID(), names[pick(3)]));
                } },
            { "state Failed", 1, [this] { return beforeCommit(); },
                [this] {
                    m_failedSessions.insert(current()->sessionID());
                    serve(state(current()->sessionID(), "Failed"));
                } },
            { "commit", 3, [this] { return beforeCommit(); },
                [this] {
                    const QUuid id = current()->sessionID();
                    m_committedSessions.insert(id);
                    const QString text = QStringLiteral("Text %1.").arg(pick(3));
                    serve(ServerStreamMessage::finalTranscript({ id, text, text }));
                    serve(ServerStreamMessage::transcriptCommitted({ id, text }));
                } },
            { "SessionCompleted", 3, [this] { return stopSent(); },
                [this] { serve(ServerStreamMessage::sessionCompleted(current()->sessionID())); } },
            { "SessionError", 1, [this] { return beforeCommit(); },
                [this] {
                    m_failedSessions.insert(current()->sessionID());
                    serve(ServerStreamMessage::sessionError(QStringLiteral("The service failed.")));
                } },
            { "socket dropped", 2, streaming,
                [this] {
                    current()->terminate(pick(2)
                            ? std::exception_ptr()
                            : errorOf(CloudTransportError(CloudTransportError::Code::connectionLost,
                                QStringLiteral("The streaming connection was lost."))));
                } },
        };
    }

    // What the keyring, the connection, the HUD, the microphone and the clock do, and the quit.
    std::vector<Action> surroundingActions()
    {
        const auto always = [] { return true; };
        return {
            { "keyring slow", 2, always,
                [this] {
                    m_keyringHeld = true;
                    h->secrets().hold();
                } },
            { "keyring answers", 3, [this] { return m_keyringHeld; },
                [this] {
                    m_keyringHeld = false;
                    later([this] { h->secrets().release(); });
                } },
            { "next opening slow", 1, always, [this] { m_holdNextOpening = true; } },
            { "HUD slow", 1, always,
                [this] {
                    // Always within the start's bound, so the HUD is on screen before the microphone opens.
                    const Duration delays[] = { 0ms, 50ms, 300ms, 900ms };
                    const Duration delay = delays[pick(4)];
                    h->hud.delay = delay > 0ms ? std::optional<Duration>(delay) : std::nullopt;
                } },
            { "opening answered", 2, [this] { return openingWaits(); },
                [this] {
                    if (pick(2)) {
                        ++m_rejections;
                        endOpening(errorOf(CloudTransportError::refusedOpening(401)));
                        return;
                    }
                    h->stream().holdSends = false;
                    while (!h->stream().heldSends.isEmpty())
                        h->stream().releaseSend();
                } },
            { "audio", 4, [this] { return h->fakeRecorder.running; },
                [this] {
                    h->fakeRecorder.chunk(QByteArray(3200, 'a'));
                    h->fakeRecorder.level(0.3f);
                } },
            { "time passes", 5, always,
                [this] {
                    const Duration steps[] = { 150ms, 175ms, 1s, 2s, 10s, 31s };
                    const Duration passed = steps[pick(6)];
                    // The transport gives up on an opening that gets no answer.
                    if (passed >= 10s && openingWaits())
                        endOpening(errorOf(CloudTransportError(CloudTransportError::Code::timedOut,
                            QStringLiteral("The streaming connection timed out."))));
                    h->advance(passed);
                } },
            { "quit", 1, always,
                [this] {
                    m_quit = true;
                    m_quitting.emplace(captureTask<void>(c().prepareToQuit(), std::make_shared<TaskOutcome<void>>()));
                } },
        };
    }

    // In a fixed order, so that a seed replays the same run.
    std::vector<Action> actions()
    {
        std::vector<Action> table = userActions();
        for (std::vector<Action> more : { serviceActions(), surroundingActions() })
            table.insert(table.end(), more.begin(), more.end());
        return table;
    }

    void step()
    {
        // Now and then the next event comes before the tasks of this one have run.
        m_burst = pick(4) == 0;
        const std::vector<Action> table = actions();
        std::vector<int> weights;
        for (const Action& action : table)
            weights.push_back(action.enabled() ? action.weight : 0);
        const Action& action = table[std::discrete_distribution<int>(weights.begin(), weights.end())(m_random)];
        action.act();
        if (!m_burst)
            h->settle();
        m_trace.append(
            QStringLiteral("%1%2 -> %3").arg(m_burst ? "  (no settle) " : "", action.name, caseName(c().phase())));
        if (m_tracing)
            qInfo().noquote() << m_trace.last();
        if (!m_burst)
            checkSettled();
    }

    // A press while the HUD shows a failure, or whose key went down while it showed one, dismisses it;
    // it starts nothing.
    void notePress(bool failureShownAtKeyDown)
    {
        m_pressDuringFailure = failureShownAtKeyDown || c().isShowingFailure();
        m_startsBeforePress = Access::startGeneration(c());
        m_beforePress = snapshot();
    }
    void checkPress()
    {
        if (m_pressDuringFailure && Access::startGeneration(c()) != m_startsBeforePress)
            fail(QStringLiteral("a press while a failure was shown (or at its key-down) started a dictation"));
    }

    // What a press can change, or what tells the user about it.
    struct Seen
    {
        quint64 starts = 0;
        DictationPhase phase = DictationPhase::signedOut;
        std::optional<DictationTriggerMode> mode;
        std::optional<QUuid> session;
        std::optional<DictationTriggerMode> queued;
        bool failureShown = false;
        bool stopPending = false;
        // A live dictation, a start under way or an interrupted dictation the HUD shows answers it.
        bool busy = false;
    };
    Seen snapshot()
    {
        const DictationPhase phase = c().phase();
        const bool live = phase == DictationPhase::starting || phase == DictationPhase::recording;
        return { Access::startGeneration(c()), phase, c().triggerMode(), Access::sessionID(c()), c().queuedStart(),
            c().isShowingFailure(), Access::isStopPending(c()),
            live || Access::isStartingRecording(c()) || c().isSettlingFailure() };
    }
    // Never silently lost: the press started, stopped, cancelled or dismissed something, or waits for
    // the last dictation in the HUD's words.
    void checkAnswered(const QString& press)
    {
        if (!m_beforePress)
            return;
        const Seen before = *std::exchange(m_beforePress, std::nullopt);
        const Seen after = snapshot();
        // A key pressed while a failure showed dismissed it, even if it was gone by the time the hold counted.
        const bool answered = m_pressDuringFailure || before.busy || after.starts != before.starts
            || after.phase != before.phase || after.mode != before.mode || after.session != before.session
            || after.queued || after.queued != before.queued || after.failureShown
            || after.failureShown != before.failureShown || after.stopPending != before.stopPending;
        if (!answered)
            fail(QStringLiteral("a ") + press + QStringLiteral(" while phase=") + caseName(before.phase)
                + QStringLiteral(" was dropped without an answer or a word in the HUD"));
        if (after.queued && isDictationPhase(after.phase) && !c().isSettlingFailure()
            && c().hudSubtitle() != QStringLiteral("Next dictation starts when this one is done"))
            fail(QStringLiteral("a press waits for the last dictation, and the HUD does not say so"));
    }

    // A stop control or the toggle while a stopped dictation waits for the service cancels it there.
    void noteCancel()
    {
        const DictationPhase phase = c().phase();
        const bool waiting = phase == DictationPhase::finalizing || phase == DictationPhase::postProcessing;
        m_cancelling
            = waiting && !c().isSettlingFailure() && !c().isShowingFailure() ? Access::sessionID(c()) : std::nullopt;
        if (m_cancelling)
            m_cancelledSessions.insert(*m_cancelling);
    }
    void checkCancelled()
    {
        const std::optional<QUuid> cancelled = std::exchange(m_cancelling, std::nullopt);
        if (!cancelled)
            return;
        const DictationPhase phase = c().phase();
        if (Access::sessionID(c()) == cancelled
            && (phase == DictationPhase::finalizing || phase == DictationPhase::postProcessing))
            fail(QStringLiteral("a dictation waiting for the service was not cancelled"));
        for (const auto& stream : h->streams) {
            if (stream->sessionID() == *cancelled && stream->count(Case::cancelSession) == 0 && !stream->disconnected)
                fail(QStringLiteral("a cancelled dictation was not cancelled on the service"));
        }
    }

    void checkSettled()
    {
        h->checkInvariant(QStringLiteral("the step"));
        if (m_clears > m_rejections)
            fail(QStringLiteral("a rejected key was handled twice"));
        // Once quitting, what is shown no longer matters; the microphone still does.
        if (c().isAuthenticated() && c().phase() == DictationPhase::signedOut && !m_quit)
            fail(QStringLiteral("signed in, yet shown as signed out"));
    }

    // Every time-out passes with the service silent: no dictation may stay starting or finalizing.
    void waitOutTimeouts()
    {
        // The keyring answers in the end (its prompt is not a time-out of ours).
        if (std::exchange(m_keyringHeld, false))
            h->secrets().release();
        h->settle();
        for (int round = 0; round < 3; ++round) {
            // The transport gives up on an opening that gets no answer.
            if (openingWaits())
                endOpening(errorOf(CloudTransportError(
                    CloudTransportError::Code::timedOut, QStringLiteral("The streaming connection timed out."))));
            h->advance(31s);
        }
        m_trace.append(QStringLiteral("all time-outs passed -> ") + caseName(c().phase()));
        const DictationPhase phase = c().phase();
        if (phase == DictationPhase::starting || phase == DictationPhase::finalizing)
            fail(QStringLiteral("the dictation stayed ") + caseName(phase) + QStringLiteral(" past every time-out"));
        if (c().queuedStart() && !isDictationPhase(phase))
            fail(QStringLiteral("a press still waits, with no dictation left to wait for"));
        checkSettled();
    }

    std::mt19937 m_random;
    bool m_tracing;
    std::optional<QCoro::Task<>> m_quitting;
    std::unique_ptr<CoordinatorHarness> h;
    std::vector<std::shared_ptr<AccountCall>> m_accountCalls;
    std::vector<std::shared_ptr<AccountCall>> m_everyAccountCall;
    std::set<QUuid> m_insertedSessions;
    std::set<QUuid> m_signedOutSessions;
    std::set<QUuid> m_committedSessions;
    std::set<QUuid> m_failedSessions;
    std::set<QUuid> m_cancelledSessions;
    std::optional<QUuid> m_cancelling;
    std::optional<Seen> m_beforePress;
    // Streams whose opening failed: the service says nothing on them.
    std::set<const CoordinatorHarness::ScriptedStream*> m_endedStreams;
    QStringList m_trace;
    QString m_failure;
    bool m_stopAsked = false;
    // Sign Out was chosen and no sign-in has completed since: nothing may start.
    bool m_signOutAsked = false;
    bool m_keyringHeld = false;
    int m_rejections = 0;
    int m_clears = 0;
    DictationPhase m_phase = DictationPhase::signedOut;
    bool m_holdNextOpening = false;
    bool m_pressDuringFailure = false;
    quint64 m_startsBeforePress = 0;
    bool m_burst = false;
    bool m_quit = false;
};

// Seeds whose runs found a race once; each is replayed in every run.
constexpr unsigned kRaceSeeds[] = { 534, 1178, 11039, 20508 };

TEST(CoordinatorModelTest, RandomEventsKeepTheDictationInvariant)
{
    constexpr int kSteps = 40;
    const QByteArray only = qgetenv("TESSVALE_MODEL_SEED");
    // Thousands of runs: their activity lines only when one seed is traced.
    if (only.isEmpty())
        QLoggingCategory::setFilterRules(QStringLiteral("com.tessvale.*.info=false"));
    if (!only.isEmpty()) {
        const QString failure = Model(only.toUInt(), true).run(kSteps);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return;
    }
    const unsigned seeds = qEnvironmentVariableIsSet("TESSVALE_MODEL_SEEDS")
        ? qEnvironmentVariableIntValue("TESSVALE_MODEL_SEEDS")
        : 2000;
    // The seeds that once found a race run every time, whatever the range.
    std::vector<unsigned> order(std::begin(kRaceSeeds), std::end(kRaceSeeds));
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        if (std::find(std::begin(kRaceSeeds), std::end(kRaceSeeds), seed) == std::end(kRaceSeeds))
            order.push_back(seed);
    }
    int failures = 0;
    for (const unsigned seed : order) {
        if (failures == 5)
            break;
        const QString failure = Model(seed, false).run(kSteps);
        if (!failure.isEmpty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << " (replay with TESSVALE_MODEL_SEED=" << seed
                          << "): " << failure.toStdString();
        }
    }
}

} // namespace
