#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace tessvale {

// The service's frames as the fake sends them: {"Case": caseName, "Fields": fields}, "Fields" left out
// when empty.
QString streamFrame(const QString& caseName, const QJsonArray& fields = {});
// SessionStateChanged of a session to one of the service's states ("Recording", "FinalizingStt", ...).
QString sessionStateFrame(const QString& sessionID, const QString& state);

} // namespace tessvale
