#include "hud/HUDAccessibility.h"

#include <QAccessible>
#include <QEvent>
#include <QLabel>

#include "coordinator/DictationCoordinator.h"
#include "hud/DictationHUDView.h"
#include "hud/DictationHUDWaveformView.h"
#include "windows/AccessibleRole.h"

namespace tessvale {

namespace {

void applyName(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

} // namespace

HUDAccessibility::HUDAccessibility(DictationHUDView& view, const DictationCoordinator& coordinator)
    : QObject(&view)
    , m_view(view)
    , m_coordinator(coordinator)
    , m_announcer(new QWidget(&view))
{
    setAccessibleRole(&view, QAccessible::Grouping);
    view.setAccessibleName(QStringLiteral("Dictation status"));
    setAccessibleRole(view.subtitleLabel(), QAccessible::StaticText);
    setAccessibleRole(view.waveform(), QAccessible::Animation);
    view.waveform()->setAccessibleName(QStringLiteral("Dictation activity"));
    view.stopButton()->setAccessibleName(QStringLiteral("Stop Dictation"));
    // Out of sight and out of the pointer's way; a screen reader speaks it each time it shows.
    setAccessibleRole(m_announcer, QAccessible::Notification);
    m_announcer->setFocusPolicy(Qt::NoFocus);
    m_announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_announcer->setGeometry(0, 0, 1, 1);
    view.installEventFilter(this);
}

QString HUDAccessibility::spokenSymbol(const QString& symbolName)
{
    static const QList<QPair<QString, QString>> words = {
        { QStringLiteral("stop.fill"), QStringLiteral("Stop") },
        { QStringLiteral("waveform"), QStringLiteral("Finalizing") },
        { QStringLiteral("sparkles"), QStringLiteral("Cleaning") },
        { QStringLiteral("text.cursor"), QStringLiteral("Inserting") },
        { QStringLiteral("mic"), QStringLiteral("Ready") },
        { QStringLiteral("record.circle.fill"), QStringLiteral("Recording") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Warning") },
        { QStringLiteral("person.crop.circle.badge.xmark"), QStringLiteral("Signed out") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("Retry") },
    };
    for (const auto& [name, word] : words) {
        if (name == symbolName)
            return word;
    }
    return QStringLiteral("Status");
}

QString HUDAccessibility::announcement(const DictationHUDViewModel& model, bool recording)
{
    // While recording, the subtitle is the live transcript: news on every word.
    if (recording || model.subtitle.trimmed().isEmpty())
        return model.title;
    return model.title + QStringLiteral(". ") + model.subtitle;
}

void HUDAccessibility::apply(const DictationHUDViewModel& model)
{
    applyName(m_view.subtitleLabel(), model.subtitle);
    if (model.trailing.kind == HUDTrailingControl::Kind::symbol)
        applyName(m_view.symbolLabel(), spokenSymbol(model.trailing.symbolName));
    // The one button stops a recording, and cancels a stopped dictation still waiting for the service.
    const DictationPhase phase = m_coordinator.phase();
    const bool waiting = phase == DictationPhase::finalizing || phase == DictationPhase::postProcessing;
    applyName(m_view.stopButton(), waiting ? QStringLiteral("Cancel Dictation") : QStringLiteral("Stop Dictation"));
    const bool recording = phase == DictationPhase::starting || phase == DictationPhase::recording;
    m_pending = announcement(model, recording && model.trailing.kind == HUDTrailingControl::Kind::stopButton);
    scheduleAnnouncement();
}

void HUDAccessibility::scheduleAnnouncement()
{
    // On a later turn, once: a phase and the failure it brings arrive one after the other, and only
    // what then stands is news.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &HUDAccessibility::announceIfNews, Qt::QueuedConnection);
}

void HUDAccessibility::announceIfNews()
{
    m_scheduled = false;
    // A HUD on its way out (fading) says nothing more.
    if (!m_view.isVisible() || !m_coordinator.shouldShowHUD() || m_pending.isEmpty() || m_pending == m_announced)
        return;
    m_announced = m_pending;
    applyName(m_announcer, m_announced);
    QAccessibleEvent shown(m_announcer, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

bool HUDAccessibility::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_view && event->type() == QEvent::Show)
        scheduleAnnouncement();
    // The next time the HUD comes up, what it shows is news again.
    if (watched == &m_view && event->type() == QEvent::Hide)
        m_announced.clear();
    return QObject::eventFilter(watched, event);
}

} // namespace tessvale
