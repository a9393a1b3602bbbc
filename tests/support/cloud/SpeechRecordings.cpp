#include "SpeechRecordings.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace tessvale::testing {

namespace {

QByteArray readFile(const QString& path, qsizetype skip)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().mid(skip);
}

} // namespace

QString speechTestDataFolder()
{
    return QStringLiteral("/usr/share/pocketsphinx/test/data");
}

SpeechRecording rawSpeechRecording(const QString& fileName)
{
    // Only this one's words are certain: the package's own tests expect them.
    const QString words
        = fileName == QStringLiteral("goforward.raw") ? QStringLiteral("go forward ten meters") : QString();
    return { fileName, readFile(QDir(speechTestDataFolder()).filePath(fileName), 0), words };
}

std::vector<SpeechRecording> libriVoxRecordings()
{
    // Lines of "<s> words </s> (file id)".
    static const QRegularExpression line(QStringLiteral("^<s> (.*) </s> \\((.*)\\)$"));
    const QDir folder(QDir(speechTestDataFolder()).filePath(QStringLiteral("librivox")));
    std::vector<SpeechRecording> recordings;
    const QString transcription = QString::fromUtf8(readFile(folder.filePath(QStringLiteral("transcription")), 0));
    for (const QString& text : transcription.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text.trimmed());
        if (!match.hasMatch())
            continue;
        // The .wav files hold a 44-byte header before the samples.
        const QString name = match.captured(2) + QStringLiteral(".wav");
        recordings.push_back({ name, readFile(folder.filePath(name), 44), match.captured(1) });
    }
    return recordings;
}

std::vector<SpeechRecording> allSpeechRecordings()
{
    std::vector<SpeechRecording> recordings;
    for (const char* name : { "goforward.raw", "numbers.raw", "something.raw" })
        recordings.push_back(rawSpeechRecording(QString::fromLatin1(name)));
    for (SpeechRecording& recording : libriVoxRecordings())
        recordings.push_back(std::move(recording));
    return recordings;
}

int wordErrors(const QString& reference, const QString& heard)
{
    const QStringList expected = reference.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList got = heard.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Edit distance over words, one row at a time.
    std::vector<int> row(size_t(got.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= got.size(); ++j) {
            const int above = row[size_t(j)];
            const int substitution = diagonal + (expected[i - 1] == got[j - 1] ? 0 : 1);
            row[size_t(j)] = std::min({ substitution, above + 1, row[size_t(j - 1)] + 1 });
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace tessvale::testing
