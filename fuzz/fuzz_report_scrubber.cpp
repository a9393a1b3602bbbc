// Feeds arbitrary text, as a server's message or a log line may carry it into a report, to the
// scrubber that removes API keys and e-mail addresses before anything goes to error monitoring. A
// "\uXXXX" in the input stands for that UTF-16 unit, so texts that are not valid UTF-16 (a JSON
// string's lone surrogate) come up too. A key and an address put into the text never come out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "system/ReportScrubber.h"

using namespace tessvale;

namespace {

const QString kKeyBody = QStringLiteral("Qx7Zk9Wm");
const QString kKey = QStringLiteral("tv_live_") + kKeyBody;
const QString kMailbox = QStringLiteral("jane.roe@mail.example");

// UTF-8, with each "\uXXXX" replaced by the unit it names.
QString fuzzedText(const QByteArray& bytes)
{
    const QString decoded = QString::fromUtf8(bytes);
    QString text;
    text.reserve(decoded.size());
    for (qsizetype at = 0; at < decoded.size(); ++at) {
        if (decoded.at(at) == u'\\' && at + 5 < decoded.size() && decoded.at(at + 1) == u'u') {
            bool hex = false;
            const uint unit = QStringView(decoded).mid(at + 2, 4).toUInt(&hex, 16);
            if (hex && unit <= 0xFFFF) {
                text.append(QChar(char16_t(unit)));
                at += 5;
                continue;
            }
        }
        text.append(decoded.at(at));
    }
    return text;
}

bool leaks(const QString& scrubbed)
{
    return scrubbed.contains(kKeyBody) || scrubbed.contains(kMailbox);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QString fuzzed
        = fuzzedText(QByteArray::fromRawData(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2)));
    // The fuzzer's own text may hold the secrets' pieces; only what is put in is checked for.
    const bool clean = !leaks(fuzzed) && !fuzzed.contains(QStringLiteral("mail.example"));
    const qsizetype keyAt = data[0] % (fuzzed.size() + 1);
    const qsizetype mailboxAt = data[1] % (fuzzed.size() + 1);
    QString text = fuzzed;
    text.insert(qMax(keyAt, mailboxAt), keyAt >= mailboxAt ? kKey : kMailbox);
    text.insert(qMin(keyAt, mailboxAt), keyAt >= mailboxAt ? kMailbox : kKey);

    const QString scrubbed = scrubSecrets(text);
    const QJsonObject report = scrubSecrets(QJsonObject {
        { QStringLiteral("message"), text }, { QStringLiteral("apiKey"), fuzzed }, { fuzzed, QStringLiteral("x") } });
    const QMap<QString, QString> extras = scrubSecrets(
        QMap<QString, QString> { { QStringLiteral("body"), text }, { QStringLiteral("API_KEY"), fuzzed } });
    if (report.value(QStringLiteral("apiKey")).toString() != redactedText()
        || extras.value(QStringLiteral("API_KEY")) != redactedText())
        std::abort();
    if (clean
        && (leaks(scrubbed) || leaks(report.value(QStringLiteral("message")).toString())
            || leaks(extras.value(QStringLiteral("body")))))
        std::abort();
    return 0;
}
