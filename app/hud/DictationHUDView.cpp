#include "hud/DictationHUDView.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include "coordinator/DictationCoordinator.h"
#include "hud/DictationHUDWaveformView.h"
#include "hud/HUDAccessibility.h"

namespace tessvale {

namespace {

constexpr int kControlSide = 30;
// The row's margins and spacing.
constexpr int kSideMargin = 16;
constexpr int kTopMargin = 12;
constexpr int kRowSpacing = 14;
constexpr int kTextSpacing = 3;
constexpr int kStopSymbolSide = 12;
constexpr int kPhaseSymbolSide = 18;

QFont hudFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor white(float opacity)
{
    return QColor::fromRgbF(1, 1, 1, opacity);
}

// A capsule at the HUD's height; taller, the same round ends on a box, so the text stays clear of them.
QPainterPath capsulePath(const QRectF& rect)
{
    QPainterPath path;
    const qreal radius = std::min(rect.height(), qreal(DictationHUDView::hudSize.height())) * 0.5;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

QPixmap tintedSymbol(const QIcon& icon, int side, const QColor& color, qreal ratio)
{
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    icon.paint(&painter, QRect(0, 0, side, side));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, side, side), color);
    return pixmap;
}

HUDStopButton::HUDStopButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // A click must leave the keyboard focus in the application being dictated into.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kControlSide, kControlSide);
    setCursor(Qt::PointingHandCursor);
}

void HUDStopButton::setSymbol(const QIcon& icon)
{
    m_icon = icon;
    update();
}

void HUDStopButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(isDown() ? 0.75f : 0.92f));
    painter.drawEllipse(QRectF(rect()));
    const QRect symbol(
        (width() - kStopSymbolSide) / 2, (height() - kStopSymbolSide) / 2, kStopSymbolSide, kStopSymbolSide);
    painter.drawPixmap(symbol, tintedSymbol(m_icon, kStopSymbolSide, Qt::black, devicePixelRatioF()));
}

ElidedLabel::ElidedLabel(QWidget* parent)
    : QWidget(parent)
    , m_color(Qt::white)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ElidedLabel::setMaximumLines(int lines)
{
    if (lines == m_maximumLines)
        return;
    m_maximumLines = std::max(1, lines);
    updateGeometry();
    update();
}

QStringList ElidedLabel::shownLines(int width, bool* elided) const
{
    // A line break from the service must not start a line of its own.
    QString text = m_text;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics = fontMetrics();
    QStringList lines;
    QString rest = text;
    if (m_maximumLines > 1 && width > 0) {
        QTextLayout layout(text, font());
        // A word wider than a line (an address in a reason) breaks within it instead of running off.
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < m_maximumLines - 1;
             line = layout.createLine()) {
            line.setLineWidth(width);
            rest = text.mid(line.textStart() + line.textLength());
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
            if (rest.trimmed().isEmpty())
                break;
        }
        layout.endLayout();
    }
    // The last line allowed takes the rest.
    rest = rest.trimmed();
    const QString last = metrics.elidedText(rest, Qt::ElideRight, std::max(width, 0));
    if (elided) {
        const auto wider = [&](const QString& line) { return metrics.horizontalAdvance(line) > width; };
        *elided = last != rest || std::any_of(lines.cbegin(), lines.cend(), wider);
    }
    if (!rest.isEmpty() || lines.isEmpty())
        lines.append(last);
    return lines;
}

int ElidedLabel::lineCount(int width) const
{
    return static_cast<int>(shownLines(width).size());
}

bool ElidedLabel::fits(int width) const
{
    bool elided = false;
    shownLines(width, &elided);
    return !elided;
}

int ElidedLabel::heightForWidth(int width) const
{
    return fontMetrics().height() + (lineCount(width) - 1) * fontMetrics().lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    return { fontMetrics().horizontalAdvance(m_text), heightForWidth(width()) };
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, fontMetrics().height() };
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    const QStringList lines = shownLines(width());
    if (lines.size() == 1) {
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.first());
        return;
    }
    const int lineHeight = fontMetrics().height();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect line(0, static_cast<int>(i) * fontMetrics().lineSpacing(), width(), lineHeight);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
    }
}

DictationHUDView::DictationHUDView(DictationCoordinator& coordinator, SymbolIconProvider icons, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
    , m_icons(std::move(icons))
    , m_waveform(new DictationHUDWaveformView(coordinator, this))
    , m_title(new QLabel(this))
    , m_subtitle(new ElidedLabel(this))
    , m_stopButton(new HUDStopButton(this))
    , m_symbol(new QLabel(this))
    , m_accessibility(new HUDAccessibility(*this, coordinator))
{
    setFixedSize(hudSize);
    setFocusPolicy(Qt::NoFocus);

    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(hudFont(14, QFont::DemiBold));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(titlePalette);
    m_subtitle->setFont(hudFont(12, QFont::Medium));
    m_subtitle->setColor(white(0.72f));

    m_symbol->setFixedSize(kControlSide, kControlSide);
    m_symbol->setAlignment(Qt::AlignCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(kTextSpacing);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addStretch();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, kTopMargin);
    row->setSpacing(kRowSpacing);
    row->addWidget(m_waveform, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_stopButton, 0, Qt::AlignVCenter);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);

    // The one action: the stop for the dictation's own trigger mode (a toggle would turn a held
    // push-to-talk dictation into a hands-free one).
    connect(m_stopButton, &QAbstractButton::clicked, this, [this] { m_coordinator.stopDictation(); });
    connect(&coordinator, &DictationCoordinator::stateChanged, this, [this] { apply(currentModel()); });
    apply(currentModel());
}

DictationHUDViewModel DictationHUDView::currentModel() const
{
    return m_showsStartFailure ? DictationHUDViewModel::failure(m_coordinator)
                               : DictationHUDViewModel::from(m_coordinator);
}

void DictationHUDView::setShowsStartFailure(bool shows)
{
    m_showsStartFailure = shows;
    setCursor(shows ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The reason takes the waveform's room too: the bars tell nothing once the dictation has ended.
    m_waveform->setVisible(!shows);
    m_subtitle->setMaximumLines(shows ? mostReasonLines : 1);
    apply(currentModel());
}

void DictationHUDView::fitHeight()
{
    int textWidth = hudSize.width() - 2 * kSideMargin - kRowSpacing - kControlSide;
    if (!m_waveform->isHidden())
        textWidth -= m_waveform->width() + kRowSpacing;
    const int subtitleHeight = m_subtitle->heightForWidth(textWidth);
    if (m_subtitle->height() != subtitleHeight)
        m_subtitle->setFixedHeight(subtitleHeight);
    const int content = m_title->heightForWidth(textWidth) + kTextSpacing + subtitleHeight;
    const int height = std::max(hudSize.height(), content + 2 * kTopMargin);
    if (height == this->height())
        return;
    setFixedSize(hudSize.width(), height);
    emit heightChanged();
}

void DictationHUDView::mousePressEvent(QMouseEvent* event)
{
    if (!m_showsStartFailure) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    emit startFailureClicked();
}

void DictationHUDView::apply(const DictationHUDViewModel& model)
{
    if (m_title->text() != model.title)
        m_title->setText(model.title);
    m_subtitle->setText(model.subtitle);
    fitHeight();

    const bool stop = model.trailing.kind == HUDTrailingControl::Kind::stopButton;
    if (m_stopButton->isVisibleTo(this) != stop)
        m_stopButton->setVisible(stop);
    if (m_symbol->isVisibleTo(this) == stop)
        m_symbol->setVisible(!stop);
    if (stop && m_stopSymbolShown != model.trailing.symbolName) {
        m_stopSymbolShown = model.trailing.symbolName;
        m_stopButton->setSymbol(m_icons(m_stopSymbolShown));
    }
    if (!stop && m_symbolShown != model.trailing.symbolName) {
        m_symbolShown = model.trailing.symbolName;
        m_symbol->setPixmap(tintedSymbol(m_icons(m_symbolShown), kPhaseSymbolSide, white(0.86f), devicePixelRatioF()));
    }
    m_accessibility->apply(model);
}

void DictationHUDView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.10f, 0.11f, 0.14f, 0.96f));
    gradient.setColorAt(1, QColor::fromRgbF(0.13f, 0.14f, 0.18f, 0.94f));
    painter.fillPath(capsulePath(bounds), gradient);
    // The inner border, 1 px wide, inside the capsule.
    painter.setPen(QPen(white(0.08f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(capsulePath(bounds.adjusted(0.5, 0.5, -0.5, -0.5)));
}

} // namespace tessvale
