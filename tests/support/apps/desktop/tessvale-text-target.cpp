// A small target application for insertion and shortcut tests: one focused text field whose content
// is written (UTF-8) to the report file after every change, so a test can read what arrived.
//
//   tessvale-text-target --report FILE [--title TITLE] [--multiline] [--text INITIAL] [--key-lag-ms N]
//
// --key-lag-ms N: the field takes its keys one every N ms, the first N ms after it read it, as a page
// does that its browser hands the keys to (the window reads them, and answers pings, at once).
// Prints "READY <window id>" on stdout once the window is active and its field has the focus.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <deque>
#include <memory>

namespace {

// Holds the field's key events and hands them on one at a time.
class KeyLag final : public QObject
{
public:
    KeyLag(QWidget* field, int intervalMs)
        : QObject(field)
        , m_field(field)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { handOnOne(); });
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (m_handingOn || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        m_held.push_back(std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
            key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count()));
        if (!m_timer.isActive())
            m_timer.start();
        return true;
    }

private:
    void handOnOne()
    {
        if (m_held.empty()) {
            m_timer.stop();
            return;
        }
        std::unique_ptr<QKeyEvent> next = std::move(m_held.front());
        m_held.pop_front();
        m_handingOn = true;
        QCoreApplication::sendEvent(m_field, next.get());
        m_handingOn = false;
    }

    QWidget* m_field;
    QTimer m_timer;
    std::deque<std::unique_ptr<QKeyEvent>> m_held;
    bool m_handingOn = false;
};

void writeReport(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption reportOption("report", "File that receives the field's text.", "file");
    QCommandLineOption titleOption("title", "Window title.", "title", "Tessvale Text Target");
    QCommandLineOption multilineOption("multiline", "Use a multi-line text edit.");
    QCommandLineOption textOption("text", "Initial text.", "text");
    QCommandLineOption lagOption("key-lag-ms", "The field takes one key every N ms.", "ms");
    parser.addOptions({ reportOption, titleOption, multilineOption, textOption, lagOption });
    parser.process(app);
    const QString reportPath = parser.value(reportOption);

    QWidget window;
    window.setWindowTitle(parser.value(titleOption));
    auto* layout = new QVBoxLayout(&window);
    QWidget* field = nullptr;
    if (parser.isSet(multilineOption)) {
        auto* edit = new QPlainTextEdit(&window);
        edit->setAccessibleName(QStringLiteral("Target field"));
        edit->setPlainText(parser.value(textOption));
        QObject::connect(
            edit, &QPlainTextEdit::textChanged, [edit, reportPath] { writeReport(reportPath, edit->toPlainText()); });
        field = edit;
    } else {
        auto* edit = new QLineEdit(&window);
        edit->setAccessibleName(QStringLiteral("Target field"));
        edit->setText(parser.value(textOption));
        QObject::connect(
            edit, &QLineEdit::textChanged, [reportPath](const QString& text) { writeReport(reportPath, text); });
        field = edit;
    }
    layout->addWidget(field);
    if (parser.isSet(lagOption))
        new KeyLag(field, parser.value(lagOption).toInt());
    window.resize(640, 200);
    window.show();
    window.activateWindow();
    field->setFocus();
    if (!reportPath.isEmpty())
        writeReport(reportPath, {});

    // READY only once the window manager has given us the keyboard focus: keys typed before that
    // would go elsewhere. After 5 s it is announced anyway and the test sees what arrives.
    QTimer readyPoll;
    QElapsedTimer sinceShown;
    sinceShown.start();
    QObject::connect(&readyPoll, &QTimer::timeout, [&] {
        const bool focused = window.isActiveWindow() && field->hasFocus();
        if (!focused && sinceShown.elapsed() < 5000)
            return;
        readyPoll.stop();
        std::printf("READY %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    readyPoll.start(20);
    return app.exec();
}
