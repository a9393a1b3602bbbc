// Every driver into each kind of application the README names: Qt and GTK fields and text areas, a
// bare Xlib window that shows no text and asks for a paste from a second connection (as an office suite
// does), and a terminal. However the insertion ends, it tells the truth: no success for text that did
// not arrive whole, no error for text that did.
#include <chrono>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "InsertionDesktop.h"
#include "InsertionTexts.h"
#include "focus/FocusAppService.h"
#include "support/async/EventLoopWaits.h"
#include "support/focus/TextTargetProcess.h"

using namespace tessvale;
using namespace tessvale::testing;
using namespace std::chrono_literals;

namespace {

using Driver = TextInsertionDriver;

enum class Kind {
    qtField,
    qtArea,
    gtkEntry,
    gtkTextView,
    xlibWindow,
    terminal,
};

struct Target
{
    const char* name;
    Kind kind;
};

constexpr Target targets[] = {
    { "QLineEdit", Kind::qtField },
    { "QPlainTextEdit", Kind::qtArea },
    { "GtkEntry", Kind::gtkEntry },
    { "GtkTextView", Kind::gtkTextView },
    { "XlibWindow", Kind::xlibWindow },
    { "Xterm", Kind::terminal },
};

// One running application of a kind, and what arrived in it.
class RunningTarget
{
public:
    explicit RunningTarget(Kind kind)
        : m_kind(kind)
        , m_field(QStringLiteral("Matrix"), kind == Kind::qtArea || kind == Kind::gtkTextView, {},
              kind == Kind::gtkEntry || kind == Kind::gtkTextView ? QStringLiteral("tessvale-gtk-text-target")
                                                                  : QStringLiteral("tessvale-text-target"))
    {
    }

    bool start()
    {
        switch (m_kind) {
        case Kind::xlibWindow:
            return m_xlib.start({ QStringLiteral("--paste-from-second-client") });
        case Kind::terminal:
            // The shell makes the file only once it has switched the terminal to raw mode.
            return m_terminal.start(QStringLiteral("xterm"),
                       { QStringLiteral("-u8"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("stty raw -echo; exec cat > '%1'").arg(terminalOutput()) },
                       { QStringLiteral("LC_ALL=C.UTF-8"), QStringLiteral("LANG=C.UTF-8") })
                && waitUntil([&] { return QFile::exists(terminalOutput()); });
        default:
            return m_field.start();
        }
    }

    qint64 processId() const { return m_kind == Kind::terminal ? m_terminal.processId() : m_field.processId(); }

    QString text() const
    {
        if (m_kind == Kind::xlibWindow)
            return m_xlib.text();
        if (m_kind != Kind::terminal)
            return m_field.text();
        QFile file(terminalOutput());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    Kind kind() const { return m_kind; }
    const XlibTextTarget& xlib() const { return m_xlib; }

private:
    QString terminalOutput() const { return m_dir.filePath(QStringLiteral("cat.txt")); }

    Kind m_kind;
    QTemporaryDir m_dir;
    TextTargetProcess m_field;
    XlibTextTarget m_xlib;
    DesktopProcess m_terminal;
};

class InsertionMatrixTest : public InsertionDesktopTest, public ::testing::WithParamInterface<std::tuple<int, Driver>>
{
protected:
    // As focus capture finds the target when the dictation begins.
    FocusedInsertionTargetRef capture(const RunningTarget& target)
    {
        switch (target.kind()) {
        case Kind::xlibWindow:
            return target.xlib().captured();
        case Kind::terminal: {
            FocusedInsertionTargetRef captured;
            waitUntil([&] {
                captured = FocusAppService::currentInsertionTarget(*diagnostics);
                return captured && captured->application().processIdentifier == target.processId();
            });
            return captured;
        }
        default:
            return captureTextField(target.processId());
        }
    }
};

TEST_P(InsertionMatrixTest, SucceedsExactlyWhenTheWholeTextArrived)
{
    const auto [index, driver] = GetParam();
    RunningTarget target(targets[index].kind);
    ASSERT_TRUE(target.start());
    const FocusedInsertionTargetRef captured = capture(target);
    ASSERT_TRUE(captured);
    const QString text = accentedSample();
    auto service = makeService({ driver });
    const Outcome outcome = insert(*service, text, captured);
    if (outcome.result) {
        // Checked or not, an insertion that went through put the whole text there.
        EXPECT_TRUE(waitUntil([&] { return target.text() == text; }, 10s))
            << "success reported; the target has \"" << target.text().toStdString() << '"';
    } else {
        // An insertion that failed did not put it there, not even late.
        spinEventLoop(500ms);
        EXPECT_NE(target.text(), text) << "error reported for text that arrived: " << outcome.errorText.toStdString();
    }
    RecordProperty("outcome",
        outcome.result ? (outcome.result->checked ? "checked" : "unchecked") : outcome.errorText.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Targets, InsertionMatrixTest,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(targets))),
        ::testing::Values(Driver::pasteboard, Driver::selectedText, Driver::unicodeTyping)),
    [](const auto& row) {
        return std::string(targets[std::get<0>(row.param)].name) + "_" + rawValue(std::get<1>(row.param)).toStdString();
    });

} // namespace
