#pragma once

#include <QObject>
#include <QString>

#include "hud/DictationHUDModel.h"

class QWidget;

namespace tessvale {

class DictationCoordinator;
class DictationHUDView;

// What a screen reader finds in the HUD: every part named by what it shows, and each change a sighted
// user sees (a dictation starting or stopping, a failure, a refused press) announced through a
// notification the screen reader speaks when it shows. The HUD never takes the focus, so the focus
// cannot carry the news.
class HUDAccessibility final : public QObject
{
    Q_OBJECT

public:
    HUDAccessibility(DictationHUDView& view, const DictationCoordinator& coordinator);

    // Names the parts after what the view now shows; announces it when it is news.
    void apply(const DictationHUDViewModel& model);

    // The word a screen reader says for a symbol the HUD draws.
    static QString spokenSymbol(const QString& symbolName);
    // The announcement for what the HUD shows: its title and, but while the live transcript runs
    // under it (recording), its subtitle.
    static QString announcement(const DictationHUDViewModel& model, bool recording);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleAnnouncement();
    void announceIfNews();

    DictationHUDView& m_view;
    const DictationCoordinator& m_coordinator;
    bool m_scheduled = false;
    QWidget* m_announcer;
    QString m_pending;
    QString m_announced;
};

} // namespace tessvale
