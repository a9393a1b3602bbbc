#pragma once

#include <QString>

#include <utility>

namespace tessvale {

// What a fallible platform step did. A step that did not happen says why, for the user or the log.
class [[nodiscard]] PlatformResult
{
public:
    static PlatformResult ok() { return PlatformResult(true, {}); }
    static PlatformResult failed(QString reason) { return PlatformResult(false, std::move(reason)); }

    bool isOk() const { return m_ok; }
    // Empty for ok.
    const QString& reason() const { return m_reason; }

    explicit operator bool() const { return isOk(); }
    bool operator==(const PlatformResult&) const = default;

private:
    PlatformResult(bool ok, QString reason)
        : m_ok(ok)
        , m_reason(std::move(reason))
    {
    }

    bool m_ok;
    QString m_reason;
};

} // namespace tessvale
