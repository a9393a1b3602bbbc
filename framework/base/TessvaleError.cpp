#include "base/TessvaleError.h"

#include "base/VisitError.h"

namespace tessvale {

TessvaleError::TessvaleError(const QString& description, std::optional<int> httpStatusCode)
    : m_description(description)
    , m_httpStatusCode(httpStatusCode)
    , m_what(description.toUtf8())
{
}

TessvaleError::TessvaleError(const QString& description, const QString& logText)
    : m_description(description)
    , m_what(logText.toUtf8())
{
}

QString localizedDescription(const std::exception_ptr& error)
{
    if (!error)
        return {};
    return visitError(
        error, QStringLiteral("An unknown error occurred."),
        [](const TessvaleError& ours) { return ours.localizedDescription(); },
        [](const std::exception& other) { return QString::fromUtf8(other.what()); });
}

std::optional<int> httpStatusCode(const std::exception_ptr& error)
{
    return visitError<std::optional<int>>(
        error, std::nullopt, [](const TessvaleError& ours) { return ours.httpStatusCode(); });
}

} // namespace tessvale
