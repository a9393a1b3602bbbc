#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

namespace tessvale::testing {

// A recording of Debian's pocketsphinx-testdata: 16 kHz mono signed 16-bit little-endian PCM, and the
// words spoken in it where the package says (empty where it does not).
struct SpeechRecording
{
    QString name;
    QByteArray pcm;
    QString words;

    double seconds() const { return double(pcm.size()) / (16000 * 2); }
};

QString speechTestDataFolder();
// goforward.raw, numbers.raw or something.raw; empty PCM when the file cannot be read.
SpeechRecording rawSpeechRecording(const QString& fileName);
// The five LibriVox sentences, with the transcriptions the package holds for them.
std::vector<SpeechRecording> libriVoxRecordings();
// Every recording of the package: the three above and the five LibriVox sentences, 2.8 to 7.1 s each.
std::vector<SpeechRecording> allSpeechRecordings();

// Word errors (substitutions, deletions and insertions) of heard against reference, by words.
int wordErrors(const QString& reference, const QString& heard);

} // namespace tessvale::testing
