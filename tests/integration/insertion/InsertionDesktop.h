#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "focus/FocusedAppDiagnosticsService.h"
#include "insertion/TextInsertionService.h"
#include "support/focus/TextTargetProcess.h"

namespace tessvale::testing {

// tessvale-xlib-text-target: a bare Xlib window that takes the keyboard focus itself and shows no text
// to the accessibility bus; what arrived is in its report file.
class XlibTextTarget
{
public:
    bool start(QStringList options = {});
    quint64 windowId() const { return m_windowId; }
    DesktopProcess& process() { return m_process; }
    QString text() const;
    // Waits until the text is expected (or the time is up); returns the last text.
    QString waitForText(const QString& expected) const;
    // As focus capture finds it: the application, no element.
    FocusedInsertionTargetRef captured() const;

private:
    QTemporaryDir m_dir;
    DesktopProcess m_process;
    quint64 m_windowId = 0;
};

// Insertion into real applications of the private desktop through the real backends.
class InsertionDesktopTest : public ::testing::Test
{
protected:
    // An insertion's end: its result, or the error it threw (its text and, for one of the service's
    // own, its kind).
    struct Outcome
    {
        std::optional<TextInsertionResult> result;
        std::optional<TextInsertionError> error;
        QString errorText;
    };

    void SetUp() override;

    // The focused field of the target, once the accessibility bus shows it.
    FocusedInsertionTargetRef captureTextField(qint64 pid);
    // Through the real backends; injector stands in for the XTest one when given.
    std::unique_ptr<TextInsertionService> makeService(QList<TextInsertionDriver> drivers, TextInsertionHooks hooks = {},
        std::shared_ptr<InputInjector> injector = nullptr);
    static Outcome insert(TextInsertionService& service, const QString& text, FocusedInsertionTargetRef target);
    static std::optional<TextInsertionError::Case> insertionError(
        TextInsertionService& service, const QString& text, FocusedInsertionTargetRef target);

    std::shared_ptr<FocusedAppDiagnosticsService> diagnostics;
};

} // namespace tessvale::testing
