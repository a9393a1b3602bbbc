#pragma once

#include <functional>

#include <QAbstractButton>
#include <QIcon>
#include <QString>
#include <QWidget>

#include "hud/DictationHUDModel.h"

class QLabel;

namespace tessvale {

class DictationCoordinator;
class DictationHUDWaveformView;
class HUDAccessibility;

using SymbolIconProvider = std::function<QIcon(const QString& name)>;

// The stop button: a white disc with the stop symbol. It never takes the keyboard focus.
class HUDStopButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit HUDStopButton(QWidget* parent = nullptr);
    void setSymbol(const QIcon& icon);
    QSize sizeHint() const override { return { 30, 30 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
};

// Plain text on one line, or wrapped over up to so many lines, that ends in an ellipsis when it does
// not fit.
class ElidedLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setColor(const QColor& color);
    void setMaximumLines(int lines);
    // The lines the text takes at this width, at most the maximum.
    int lineCount(int width) const;
    // Whether the whole text shows at this width.
    bool fits(int width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The text as drawn at this width: its lines, the last one elided when more would be needed.
    QStringList shownLines(int width, bool* elided = nullptr) const;

    QString m_text;
    QColor m_color;
    int m_maximumLines = 1;
};

// The HUD's content: a dark capsule with the waveform, the coordinator's HUD title and subtitle, and
// the stop button or the phase's symbol.
class DictationHUDView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize hudSize { 420, 68 };

    DictationHUDView(DictationCoordinator& coordinator, SymbolIconProvider icons, QWidget* parent = nullptr);

    // The most lines the reason for a failure takes; a longer one ends in an ellipsis (the tray's card
    // holds it whole).
    static constexpr int mostReasonLines = 8;

    // Applies what differs from what is shown.
    void apply(const DictationHUDViewModel& model);
    // Shows the failure that ended a dictation instead of the phase, its reason whole below its title,
    // the view as tall as that takes; a click on it is startFailureClicked().
    void setShowsStartFailure(bool shows);

    HUDStopButton* stopButton() const { return m_stopButton; }
    QLabel* symbolLabel() const { return m_symbol; }
    QLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    DictationHUDWaveformView* waveform() const { return m_waveform; }

signals:
    void startFailureClicked();
    // The view's height changed to fit a failure's reason, or back.
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    DictationHUDViewModel currentModel() const;
    // As tall as the title and the subtitle take at the width left for them, at least the HUD's height.
    void fitHeight();

    DictationCoordinator& m_coordinator;
    SymbolIconProvider m_icons;
    DictationHUDWaveformView* m_waveform;
    QLabel* m_title;
    ElidedLabel* m_subtitle;
    HUDStopButton* m_stopButton;
    QLabel* m_symbol;
    HUDAccessibility* m_accessibility;
    QString m_stopSymbolShown;
    QString m_symbolShown;
    bool m_showsStartFailure = false;
};

// The icon in one colour (the icons are single-colour shapes), at a device pixel ratio of ratio.
QPixmap tintedSymbol(const QIcon& icon, int side, const QColor& color, qreal ratio);

} // namespace tessvale
