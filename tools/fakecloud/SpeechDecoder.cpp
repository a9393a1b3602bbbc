#include "SpeechDecoder.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace tessvale {

namespace {

const QString kModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

// What the library said went wrong on this thread, for the error of a failed load.
thread_local QString libraryError;

void keepLibraryErrors(void*, err_lvl_t level, const char* format, ...)
{
    if (level < ERR_ERROR)
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    libraryError = QString::fromLocal8Bit(text).trimmed();
}

// The library logs through one process-wide file that a decoder's "-logfn" would reopen while
// other threads write to it: none is set, its configuration dump (written to that file) is off, and
// only errors are kept, per thread.
void routeLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        err_set_logfp(nullptr);
        err_set_callback(keepLibraryErrors, nullptr);
    });
}

} // namespace

SpeechModelFiles SpeechModelFiles::installed()
{
    return { kModelFolder + QStringLiteral("/en-us"), kModelFolder + QStringLiteral("/en-us.lm.bin"),
        kModelFolder + QStringLiteral("/cmudict-en-us.dict") };
}

QString SpeechModelFiles::missing() const
{
    QStringList absent;
    for (const QString& path : { acousticModel, languageModel, dictionary }) {
        if (!QFileInfo(path).isReadable())
            absent << path;
    }
    if (absent.isEmpty())
        return {};
    return QStringLiteral("the English speech model is not installed (%1 missing); install the package %2, "
                          "for example with: sudo apt-get install %2")
        .arg(absent.join(QStringLiteral(", ")), package);
}

std::unique_ptr<SpeechDecoder> SpeechDecoder::load(const SpeechModelFiles& model, Options options, QString* error)
{
    if (const QString missing = model.missing(); !missing.isEmpty()) {
        *error = missing;
        return nullptr;
    }
    routeLibraryMessages();
    libraryError.clear();
    const char* secondPass = options.secondPass ? "yes" : "no";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.toLocal8Bit().constData(),
        "-lm", model.languageModel.toLocal8Bit().constData(), "-dict", model.dictionary.toLocal8Bit().constData(),
        "-fwdflat", secondPass, "-bestpath", secondPass, nullptr);
    ps_decoder_t* decoder = config ? ps_init(config) : nullptr;
    // The decoder keeps its own reference.
    if (config)
        cmd_ln_free_r(config);
    if (!decoder) {
        *error = QStringLiteral("PocketSphinx could not load the speech model from %1%2")
                     .arg(kModelFolder, libraryError.isEmpty() ? QString() : QStringLiteral(": ") + libraryError);
        return nullptr;
    }
    return std::unique_ptr<SpeechDecoder>(new SpeechDecoder(decoder));
}

SpeechDecoder::SpeechDecoder(ps_decoder_s* decoder)
    : m_decoder(decoder)
{
}

SpeechDecoder::~SpeechDecoder()
{
    discardUtterance();
    ps_free(m_decoder);
}

void SpeechDecoder::startUtterance()
{
    discardUtterance();
    m_pendingByte.clear();
    m_inUtterance = ps_start_utt(m_decoder) == 0;
}

void SpeechDecoder::process(const QByteArray& pcm)
{
    if (!m_inUtterance)
        return;
    QByteArray bytes = m_pendingByte + pcm;
    m_pendingByte.clear();
    if (bytes.size() % 2) {
        m_pendingByte = bytes.right(1);
        bytes.chop(1);
    }
    if (bytes.isEmpty())
        return;
    std::vector<int16> samples(size_t(bytes.size() / 2));
    qFromLittleEndian<qint16>(bytes.constData(), qsizetype(samples.size()), samples.data());
    ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE);
}

QString SpeechDecoder::hypothesis()
{
    if (!m_inUtterance)
        return {};
    const char* words = ps_get_hyp(m_decoder, nullptr);
    return words ? QString::fromUtf8(words).simplified() : QString();
}

QString SpeechDecoder::endUtterance()
{
    if (!m_inUtterance)
        return {};
    m_inUtterance = false;
    m_pendingByte.clear();
    ps_end_utt(m_decoder);
    const char* words = ps_get_hyp(m_decoder, nullptr);
    return words ? QString::fromUtf8(words).simplified() : QString();
}

void SpeechDecoder::discardUtterance()
{
    if (!m_inUtterance)
        return;
    m_inUtterance = false;
    m_pendingByte.clear();
    ps_end_utt(m_decoder);
}

} // namespace tessvale
