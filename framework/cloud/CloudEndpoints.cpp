#include "cloud/CloudEndpoints.h"

#include <QtGlobal>

#include "TessvaleConfig.h"
#include "cloud/LoopbackHost.h"

namespace tessvale {

namespace {

QString environmentOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// The sign-in page may be plain HTTP on this computer, where its traffic never leaves it. The REST
// origin gets the API key: over plain HTTP, whatever local program holds the port would receive it,
// while over TLS only the holder of the certificate can.
enum class LoopbackHttp { refused, allowed };

QString originRefusal(const QUrl& origin, const char* variable, const char* role, LoopbackHttp loopbackHttp)
{
    const QString scheme = origin.scheme().toLower();
    const bool hasHost = origin.isValid() && !origin.host().isEmpty();
    if (hasHost && scheme == QLatin1String("https"))
        return {};
    if (hasHost && scheme == QLatin1String("http") && loopbackHttp == LoopbackHttp::allowed
        && isLoopbackHost(origin.host()))
        return {};
    const QString rule = loopbackHttp == LoopbackHttp::allowed
        ? QStringLiteral("plain http:// is allowed only for this computer: localhost, 127.0.0.1 or ::1")
        : QStringLiteral("the API key goes there, so plain http:// is refused on this computer too");
    return QStringLiteral("The %1 %2 (%3) is refused: it must start with https:// (%4).")
        .arg(QLatin1String(role), origin.toString(), QLatin1String(variable), rule);
}

} // namespace

QString CloudEndpoints::refusalReason() const
{
    const QString rest = originRefusal(restOrigin, "TESSVALE_REST_ORIGIN", "REST origin", LoopbackHttp::refused);
    return rest.isEmpty() ? originRefusal(webOrigin, "TESSVALE_WEB_ORIGIN", "web origin", LoopbackHttp::allowed) : rest;
}

CloudEndpoints CloudEndpoints::defaults()
{
    return CloudEndpoints {
        QUrl(QStringLiteral(TESSVALE_DEFAULT_WEB_ORIGIN)),
        QUrl(QStringLiteral(TESSVALE_DEFAULT_REST_ORIGIN)),
        QStringLiteral(TESSVALE_DEFAULT_SERVICE_DOMAIN).toLower(),
    };
}

CloudEndpoints CloudEndpoints::configured()
{
    const CloudEndpoints base = defaults();
    return CloudEndpoints {
        QUrl(environmentOr("TESSVALE_WEB_ORIGIN", base.webOrigin.toString())),
        QUrl(environmentOr("TESSVALE_REST_ORIGIN", base.restOrigin.toString())),
        environmentOr("TESSVALE_SERVICE_DOMAIN", base.serviceDomain).trimmed().toLower(),
    };
}

} // namespace tessvale
