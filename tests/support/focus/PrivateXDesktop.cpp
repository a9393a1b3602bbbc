#include "support/focus/PrivateXDesktop.h"

#include "support/async/EventLoopWaits.h"

namespace tessvale::testing {

PrivateXDesktop::~PrivateXDesktop()
{
    endProcess(m_openbox);
    endProcess(m_xvfb);
}

bool PrivateXDesktop::start(const QString& size)
{
    // The server must not reset when a query's connection closes before the window manager's is open:
    // the manager's would fail.
    m_xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset") });
    if (!m_xvfb.waitForReadyRead(60000))
        return false;
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(
        QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(m_xvfb.readLine().trimmed()));
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_openbox.setProcessEnvironment(m_environment);
    m_openbox.start(QStringLiteral("openbox"), {});
    // The window manager serves once it has named itself on the root window.
    return waitUntil([this] {
        QProcess xprop;
        xprop.setProcessEnvironment(m_environment);
        xprop.start(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
        return xprop.waitForFinished(60000) && xprop.readAllStandardOutput().contains("window id");
    });
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(1000);
}

} // namespace tessvale::testing
