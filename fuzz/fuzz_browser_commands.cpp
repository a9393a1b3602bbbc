// Feeds arbitrary BROWSER values, and the addresses the service may hand out to open, to the reader
// of the BROWSER convention. Each entry becomes words that hold the address, or a failure that says
// why, never both; a value without quotes, backslashes or percent signs splits at blanks alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "system/BrowserCommands.h"

using namespace tessvale;

namespace {

bool isBlank(QChar character)
{
    return character == u' ' || character == u'\t' || character == u'\n';
}

// What a value without quoting or placeholders must give.
QList<BrowserCommand> plainCommands(const QString& browser, const QString& address)
{
    QList<BrowserCommand> commands;
    for (const QString& entry : browser.split(u':', Qt::SkipEmptyParts)) {
        QStringList words;
        QString word;
        for (const QChar character : entry + u' ') {
            if (!isBlank(character)) {
                word.append(character);
            } else if (!word.isEmpty()) {
                words.append(word);
                word.clear();
            }
        }
        if (words.isEmpty())
            continue;
        words.append(address);
        commands.append({ words, {} });
    }
    return commands;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The value, then a NUL and the address; without a NUL, a fixed address.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QString browser = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    const QString address = nul < 0 ? QStringLiteral("https://sign-in.example/authorize?state=a%20b")
                                    : QString::fromUtf8(bytes.mid(nul + 1));

    const QList<BrowserCommand> commands = browserCommands(browser, address);
    if (commands.size() > browser.count(u':') + 1)
        std::abort();
    for (const BrowserCommand& command : commands) {
        if (command.words.isEmpty() == command.failure.isEmpty())
            std::abort();
        if (!command.failure.isEmpty() && !command.failure.startsWith(QStringLiteral("BROWSER entry \"")))
            std::abort();
        bool holdsAddress = false;
        for (const QString& word : command.words)
            holdsAddress = holdsAddress || word.contains(address);
        if (!command.words.isEmpty() && !holdsAddress)
            std::abort();
    }
    const bool plain
        = !browser.contains(u'\'') && !browser.contains(u'"') && !browser.contains(u'\\') && !browser.contains(u'%');
    if (plain && commands != plainCommands(browser, address))
        std::abort();
    return 0;
}
