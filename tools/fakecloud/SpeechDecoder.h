#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

struct ps_decoder_s;

namespace tessvale {

// The US English model of Debian's pocketsphinx-en-us package.
struct SpeechModelFiles
{
    static inline const QString package = QStringLiteral("pocketsphinx-en-us");

    QString acousticModel;
    QString languageModel;
    QString dictionary;

    static SpeechModelFiles installed();
    // Why the model cannot be used, naming what to install; empty when every file is there.
    QString missing() const;
};

// One PocketSphinx decoder: the model loaded once, then one utterance after another of 16 kHz mono
// signed 16-bit little-endian PCM. Not thread-safe: one thread uses it at a time.
class SpeechDecoder
{
public:
    struct Options
    {
        // The flat-lexicon pass and the lattice's best path after the tree search: they cost hundreds
        // of milliseconds at the end of an utterance and did not make it more accurate here.
        bool secondPass = false;
    };

    // Empty, with *error saying why, when the model cannot be loaded.
    static std::unique_ptr<SpeechDecoder> load(const SpeechModelFiles& model, Options options, QString* error);
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder&) = delete;
    SpeechDecoder& operator=(const SpeechDecoder&) = delete;

    // Ends any utterance in progress unheard and begins a new one.
    void startUtterance();
    // Odd trailing bytes are kept for the next call.
    void process(const QByteArray& pcm);
    // The words recognized so far, separated by single spaces; empty before any.
    QString hypothesis();
    // Ends the utterance and returns its words.
    QString endUtterance();
    // Ends the utterance unheard.
    void discardUtterance();

private:
    explicit SpeechDecoder(ps_decoder_s* decoder);

    ps_decoder_s* m_decoder;
    QByteArray m_pendingByte;
    bool m_inUtterance = false;
};

} // namespace tessvale
