#include "base/LoneSurrogates.h"

namespace tessvale {

QString replacingLoneSurrogates(const QString& text)
{
    QString repaired;
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        const QChar character = text.at(at);
        if (!character.isSurrogate())
            continue;
        if (character.isHighSurrogate() && at + 1 < size && text.at(at + 1).isLowSurrogate()) {
            ++at;
            continue;
        }
        if (repaired.isNull())
            repaired = text;
        repaired[at] = QChar::ReplacementCharacter;
    }
    return repaired.isNull() ? text : repaired;
}

} // namespace tessvale
