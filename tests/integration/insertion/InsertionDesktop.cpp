#include "InsertionDesktop.h"

#include <chrono>

#include <QFile>

#include "focus/FocusAppService.h"
#include "platform/linux/focus/AtspiAccessibility.h"
#include "platform/linux/focus/EwmhWindowSystem.h"
#include "platform/linux/insertion/QtClipboard.h"
#include "platform/linux/insertion/XTestInputInjector.h"
#include "platform/linux/shortcuts/X11SessionInputProbe.h"
#include "support/HelperPrograms.h"
#include "support/Skips.h"
#include "support/async/EventLoopWaits.h"
#include "support/async/TaskRunner.h"

namespace tessvale::testing {

using namespace std::chrono_literals;

bool XlibTextTarget::start(QStringList options)
{
    options << QStringLiteral("--report") << m_dir.filePath(QStringLiteral("report.txt"));
    if (!m_process.start(helperProgramPath(QStringLiteral("tessvale-xlib-text-target")), options))
        return false;
    const std::optional<QByteArray> ready = m_process.waitForReadyLine();
    if (!ready)
        return false;
    m_windowId = ready->toULongLong();
    return true;
}

QString XlibTextTarget::text() const
{
    QFile file(m_dir.filePath(QStringLiteral("report.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString XlibTextTarget::waitForText(const QString& expected) const
{
    QString last;
    waitUntil(
        [&] {
            last = text();
            return last == expected;
        },
        60s);
    return last;
}

FocusedInsertionTargetRef XlibTextTarget::captured() const
{
    return std::make_shared<const FocusedInsertionTarget>(
        FocusedApplicationTarget { QStringLiteral("Target"), static_cast<qint32>(m_process.processId()) }, nullptr,
        nullptr, std::nullopt, std::nullopt, false);
}

void InsertionDesktopTest::SetUp()
{
    if (!hasDesktop())
        TESSVALE_SKIP_WITHOUT_DESKTOP() << "needs the private desktop (scripts/test-env)";
    diagnostics = std::make_shared<FocusedAppDiagnosticsService>(
        std::make_shared<EwmhWindowSystem>(), std::make_shared<AtspiAccessibility>());
}

FocusedInsertionTargetRef InsertionDesktopTest::captureTextField(qint64 pid)
{
    FocusedInsertionTargetRef target;
    waitUntil(
        [&] {
            target = FocusAppService::currentInsertionTarget(*diagnostics);
            return target && target->application().processIdentifier == pid && target->focusedElement();
        },
        60s);
    return target;
}

std::unique_ptr<TextInsertionService> InsertionDesktopTest::makeService(
    QList<TextInsertionDriver> drivers, TextInsertionHooks hooks, std::shared_ptr<InputInjector> injector)
{
    hooks.enabledDrivers = std::move(drivers);
    if (!injector)
        injector = std::make_shared<XTestInputInjector>(std::make_shared<SyntheticInputTracker>());
    TextInsertionPlatform platform { std::make_shared<QtClipboard>(), std::move(injector), nullptr,
        std::make_shared<X11SessionInputProbe>() };
    return std::make_unique<TextInsertionService>(diagnostics, std::move(hooks), std::move(platform));
}

InsertionDesktopTest::Outcome InsertionDesktopTest::insert(
    TextInsertionService& service, const QString& text, FocusedInsertionTargetRef target)
{
    Outcome outcome;
    try {
        outcome.result = runTask(service.insert(text, false, true, false, std::move(target)), 60s);
    } catch (const TextInsertionError& error) {
        outcome.error = error;
        outcome.errorText = error.localizedDescription();
    } catch (const std::exception& error) {
        outcome.errorText = QString::fromUtf8(error.what());
    }
    return outcome;
}

std::optional<TextInsertionError::Case> InsertionDesktopTest::insertionError(
    TextInsertionService& service, const QString& text, FocusedInsertionTargetRef target)
{
    const Outcome outcome = insert(service, text, std::move(target));
    return outcome.error ? std::optional(outcome.error->errorCase()) : std::nullopt;
}

} // namespace tessvale::testing
