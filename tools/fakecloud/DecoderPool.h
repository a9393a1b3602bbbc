#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

#include "SpeechDecoder.h"

namespace tessvale {

class DecoderPool;

// One decoder on a thread of its own. Its operations are queued to that thread by the pool's
// utterances; its signals name the utterance they belong to.
class DecoderWorker : public QObject
{
    Q_OBJECT

public:
    // decoder may be empty: it is then loaded on the worker's thread when its first utterance begins.
    DecoderWorker(SpeechModelFiles model, SpeechDecoder::Options options, std::unique_ptr<SpeechDecoder> decoder);
    ~DecoderWorker() override;

    void begin(quint64 utterance);
    void feed(quint64 utterance, const QByteArray& pcm);
    void finish(quint64 utterance);
    void discard(quint64 utterance);
    // Safe from any thread: audio of this utterance still queued is skipped.
    void abandon(quint64 utterance) { m_abandoned.store(utterance); }

signals:
    void partial(quint64 utterance, const QString& words);
    void finished(quint64 utterance, const QString& words);
    void failed(quint64 utterance, const QString& reason);

private:
    void offerPartial();

    SpeechModelFiles m_model;
    SpeechDecoder::Options m_options;
    std::unique_ptr<SpeechDecoder> m_decoder;
    QTimer* m_partialTimer;
    quint64 m_utterance = 0;
    QString m_lastPartial;
    std::atomic<quint64> m_abandoned { 0 };
};

// One dictation's audio on a decoder of the pool, which it holds until destroyed. Lives on the
// thread that made it; its signals arrive there.
class Utterance : public QObject
{
    Q_OBJECT

public:
    ~Utterance() override;

    void feed(const QByteArray& pcm);
    // Ends the audio: finished (or failed) follows.
    void finish();

signals:
    // The words heard so far, when they changed, at most every partialInterval.
    void partial(const QString& words);
    void finished(const QString& words);
    void failed(const QString& reason);

private:
    friend class DecoderPool;
    Utterance(DecoderPool& pool, int slot, DecoderWorker* worker, quint64 id);

    QPointer<DecoderPool> m_pool;
    int m_slot;
    QPointer<DecoderWorker> m_worker;
    quint64 m_id;
};

// Decoders for the dictations that run at once, each on a thread of its own, so a slow decode never
// delays the sockets or another dictation. PocketSphinx's language model keeps scoring caches inside
// it, so nothing of a decoder can be shared between threads: each loads the whole model (about
// 90 MB). The first is loaded when the pool is made; another only when more dictations run at once
// than there are decoders, up to the limit; a decoder then serves one dictation after another.
class DecoderPool : public QObject
{
    Q_OBJECT

public:
    // Two applications dictating at once, and a quick second press while the first one finishes.
    static constexpr int defaultLimit = 3;
    static constexpr int partialIntervalMs = 250;

    // Empty, with *error saying why, when the model cannot be loaded.
    static std::unique_ptr<DecoderPool> create(
        const SpeechModelFiles& model, SpeechDecoder::Options options, QString* error, int limit = defaultLimit);
    ~DecoderPool() override;

    int limit() const { return m_limit; }
    // Decoders made so far (loaded, or loading on their thread).
    int decoderCount() const { return static_cast<int>(m_slots.size()); }
    int busyCount() const;

    // A decoder for one dictation, or empty when `limit` dictations hold one already.
    std::unique_ptr<Utterance> begin();

private:
    struct Slot
    {
        QThread* thread = nullptr;
        DecoderWorker* worker = nullptr;
        bool busy = false;
    };
    friend class Utterance;

    DecoderPool(SpeechModelFiles model, SpeechDecoder::Options options, int limit);
    void addSlot(std::unique_ptr<SpeechDecoder> decoder);
    void release(int slot);

    SpeechModelFiles m_model;
    SpeechDecoder::Options m_options;
    int m_limit;
    std::vector<Slot> m_slots;
    quint64 m_lastUtterance = 0;
};

} // namespace tessvale
