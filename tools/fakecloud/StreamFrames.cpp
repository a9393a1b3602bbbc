#include "StreamFrames.h"

#include <QJsonDocument>

namespace tessvale {

QString streamFrame(const QString& caseName, const QJsonArray& fields)
{
    QJsonObject envelope { { QStringLiteral("Case"), caseName } };
    if (!fields.isEmpty())
        envelope.insert(QStringLiteral("Fields"), fields);
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

QString sessionStateFrame(const QString& sessionID, const QString& state)
{
    return streamFrame(QStringLiteral("SessionStateChanged"),
        { QJsonObject { { QStringLiteral("SessionId"), sessionID },
            { QStringLiteral("State"), QJsonObject { { QStringLiteral("Case"), state } } } } });
}

} // namespace tessvale
