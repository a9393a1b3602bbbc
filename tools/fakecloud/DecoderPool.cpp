#include "DecoderPool.h"

#include <utility>

namespace tessvale {

DecoderWorker::DecoderWorker(
    SpeechModelFiles model, SpeechDecoder::Options options, std::unique_ptr<SpeechDecoder> decoder)
    : m_model(std::move(model))
    , m_options(options)
    , m_decoder(std::move(decoder))
    , m_partialTimer(new QTimer(this))
{
    m_partialTimer->setInterval(DecoderPool::partialIntervalMs);
    connect(m_partialTimer, &QTimer::timeout, this, &DecoderWorker::offerPartial);
}

DecoderWorker::~DecoderWorker() = default;

void DecoderWorker::begin(quint64 utterance)
{
    if (!m_decoder) {
        QString error;
        m_decoder = SpeechDecoder::load(m_model, m_options, &error);
        if (!m_decoder) {
            emit failed(utterance, error);
            return;
        }
    }
    m_utterance = utterance;
    m_lastPartial.clear();
    m_decoder->startUtterance();
    m_partialTimer->start();
}

void DecoderWorker::feed(quint64 utterance, const QByteArray& pcm)
{
    if (utterance != m_utterance || utterance == m_abandoned.load())
        return;
    m_decoder->process(pcm);
}

void DecoderWorker::finish(quint64 utterance)
{
    if (utterance != m_utterance)
        return;
    m_partialTimer->stop();
    m_utterance = 0;
    emit finished(utterance, m_decoder->endUtterance());
}

void DecoderWorker::discard(quint64 utterance)
{
    if (utterance != m_utterance)
        return;
    m_partialTimer->stop();
    m_utterance = 0;
    m_decoder->discardUtterance();
}

void DecoderWorker::offerPartial()
{
    if (!m_utterance || m_utterance == m_abandoned.load())
        return;
    const QString words = m_decoder->hypothesis();
    if (words.isEmpty() || words == m_lastPartial)
        return;
    m_lastPartial = words;
    emit partial(m_utterance, words);
}

Utterance::Utterance(DecoderPool& pool, int slot, DecoderWorker* worker, quint64 id)
    : m_pool(&pool)
    , m_slot(slot)
    , m_worker(worker)
    , m_id(id)
{
    // Queued from the worker's thread; what a decoder says about an earlier dictation is not ours.
    connect(worker, &DecoderWorker::partial, this, [this](quint64 utterance, const QString& words) {
        if (utterance == m_id)
            emit partial(words);
    });
    connect(worker, &DecoderWorker::finished, this, [this](quint64 utterance, const QString& words) {
        if (utterance == m_id)
            emit finished(words);
    });
    connect(worker, &DecoderWorker::failed, this, [this](quint64 utterance, const QString& reason) {
        if (utterance == m_id)
            emit failed(reason);
    });
}

Utterance::~Utterance()
{
    if (DecoderWorker* worker = m_worker) {
        worker->abandon(m_id);
        QMetaObject::invokeMethod(
            worker, [worker, id = m_id] { worker->discard(id); }, Qt::QueuedConnection);
    }
    if (m_pool)
        m_pool->release(m_slot);
}

void Utterance::feed(const QByteArray& pcm)
{
    if (DecoderWorker* worker = m_worker)
        QMetaObject::invokeMethod(
            worker, [worker, id = m_id, pcm] { worker->feed(id, pcm); }, Qt::QueuedConnection);
}

void Utterance::finish()
{
    if (DecoderWorker* worker = m_worker)
        QMetaObject::invokeMethod(
            worker, [worker, id = m_id] { worker->finish(id); }, Qt::QueuedConnection);
}

std::unique_ptr<DecoderPool> DecoderPool::create(
    const SpeechModelFiles& model, SpeechDecoder::Options options, QString* error, int limit)
{
    std::unique_ptr<SpeechDecoder> first = SpeechDecoder::load(model, options, error);
    if (!first)
        return nullptr;
    std::unique_ptr<DecoderPool> pool(new DecoderPool(model, options, limit));
    pool->addSlot(std::move(first));
    return pool;
}

DecoderPool::DecoderPool(SpeechModelFiles model, SpeechDecoder::Options options, int limit)
    : m_model(std::move(model))
    , m_options(options)
    , m_limit(limit)
{
}

DecoderPool::~DecoderPool()
{
    // Each worker is deleted on its own thread as the thread ends.
    for (Slot& slot : m_slots) {
        slot.thread->quit();
        slot.thread->wait();
        delete slot.thread;
    }
}

int DecoderPool::busyCount() const
{
    int busy = 0;
    for (const Slot& slot : m_slots)
        busy += slot.busy ? 1 : 0;
    return busy;
}

void DecoderPool::addSlot(std::unique_ptr<SpeechDecoder> decoder)
{
    Slot slot;
    slot.thread = new QThread;
    slot.thread->setObjectName(QStringLiteral("decoder %1").arg(m_slots.size() + 1));
    slot.worker = new DecoderWorker(m_model, m_options, std::move(decoder));
    slot.worker->moveToThread(slot.thread);
    connect(slot.thread, &QThread::finished, slot.worker, &QObject::deleteLater);
    slot.thread->start();
    m_slots.push_back(slot);
}

std::unique_ptr<Utterance> DecoderPool::begin()
{
    int free = -1;
    for (int index = 0; index < decoderCount() && free < 0; ++index) {
        if (!m_slots[size_t(index)].busy)
            free = index;
    }
    if (free < 0 && decoderCount() < m_limit) {
        addSlot(nullptr);
        free = decoderCount() - 1;
    }
    if (free < 0)
        return nullptr;
    Slot& slot = m_slots[size_t(free)];
    slot.busy = true;
    DecoderWorker* worker = slot.worker;
    const quint64 id = ++m_lastUtterance;
    // Connected before the worker can answer.
    std::unique_ptr<Utterance> utterance(new Utterance(*this, free, worker, id));
    QMetaObject::invokeMethod(
        worker, [worker, id] { worker->begin(id); }, Qt::QueuedConnection);
    return utterance;
}

void DecoderPool::release(int slot)
{
    if (slot >= 0 && slot < decoderCount())
        m_slots[size_t(slot)].busy = false;
}

} // namespace tessvale
