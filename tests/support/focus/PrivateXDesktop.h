#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace tessvale::testing {

// An X server of its own with a window manager and nothing else, for what the shared private desktop
// cannot give: another screen size, no tray host. Xvfb picks a free display.
class PrivateXDesktop
{
public:
    PrivateXDesktop() = default;
    ~PrivateXDesktop();

    PrivateXDesktop(const PrivateXDesktop&) = delete;
    PrivateXDesktop& operator=(const PrivateXDesktop&) = delete;

    // Starts the server with one screen of size ("1024x768") and the window manager, and waits until the
    // manager serves. False when either did not come.
    bool start(const QString& size);

    // The environment of a program on this desktop: the system's, with its display.
    const QProcessEnvironment& environment() const { return m_environment; }

private:
    QProcess m_xvfb;
    QProcess m_openbox;
    QProcessEnvironment m_environment;
};

// Asks the process to end, and kills it if it does not.
void endProcess(QProcess& process);

} // namespace tessvale::testing
