#include "windows/KeyboardNavigation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QWidget>

namespace tessvale {

namespace {

bool takesTabFocus(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) != 0;
}

// The widgets under root that Tab can reach, in the window's focus chain from root on.
QList<QWidget*> tabStops(QWidget* root)
{
    QList<QWidget*> stops;
    QWidget* widget = root;
    do {
        if (takesTabFocus(widget) && (widget == root || root->isAncestorOf(widget)))
            stops.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != root);
    return stops;
}

// Qt's buttons press on Space only (a push button takes Enter in a dialog alone).
class EnterPressesButtons final : public QObject
{
public:
    explicit EnterPressesButtons(QWidget* root)
        : QObject(root)
        , m_root(root)
    {
        root->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_root || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || key->isAutoRepeat() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(m_root->window()->focusWidget());
        if (!button || !m_root->isAncestorOf(button) || !button->isEnabled() || !button->isVisible())
            return false;
        button->click();
        return true;
    }

private:
    QWidget* m_root;
};

// Keeps the focused control of a scroll area's page in view: when it takes the focus, and when the page
// moves it (a section shown or grown above it) while it was in view. The user's own scrolling moves
// nothing in the page, so it is left alone.
class FocusInView final : public QObject
{
public:
    explicit FocusInView(QScrollArea* area)
        : QObject(area)
        , m_area(area)
        , m_page(area->widget())
    {
        connect(qApp, &QApplication::focusChanged, this, [this] { schedule(); });
        if (m_page)
            m_page->installEventFilter(this);
    }

protected:
    // Compares with the page it was given, never asking the area: the page's events go on while the
    // area is half destroyed.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_page.data() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
            schedule();
        return false;
    }

private:
    // On a later turn: the page may still be laying out what just came.
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { check(); }, Qt::QueuedConnection);
    }

    void check()
    {
        m_scheduled = false;
        QWidget* page = m_area->widget();
        QWidget* focused = QApplication::focusWidget();
        if (!page || !focused || !page->isAncestorOf(focused) || !focused->isVisible()) {
            m_focused = nullptr;
            return;
        }
        const QPoint at = focused->mapTo(page, QPoint(0, 0));
        const bool moved = focused == m_focused && at != m_at;
        if ((focused != m_focused || (moved && m_wasInView)) && !isWhollyShown(focused))
            m_area->ensureWidgetVisible(focused, kMargin, kMargin);
        m_focused = focused;
        m_at = at;
        const QRect shown(focused->mapTo(m_area->viewport(), QPoint(0, 0)), focused->size());
        m_wasInView = m_area->viewport()->rect().intersects(shown);
    }

    bool isWhollyShown(QWidget* widget) const
    {
        const QRect shown(widget->mapTo(m_area->viewport(), QPoint(0, 0)), widget->size());
        return m_area->viewport()->rect().contains(shown);
    }

    // The room kept around the control: a card's edge, a label above it.
    static constexpr int kMargin = 24;
    QScrollArea* m_area;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_focused;
    QPoint m_at;
    bool m_wasInView = false;
    bool m_scheduled = false;
};

} // namespace

void pressFocusedButtonOnEnter(QWidget* root)
{
    new EnterPressesButtons(root);
}

void addCloseKeys(QWidget* window, const QList<QKeySequence>& keys)
{
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

void putInTabChainAfterTheRest(QWidget* section)
{
    QWidget* page = section->parentWidget();
    auto* layout = page ? qobject_cast<QBoxLayout*>(page->layout()) : nullptr;
    if (!layout)
        return;
    // A widget given a parent joins the end of the window's focus chain: the sections below this
    // one join it again, in their order, after it.
    const int from = layout->indexOf(section);
    for (int i = from + 1; i >= 1 && i < layout->count(); ++i) {
        QWidget* later = layout->itemAt(i)->widget();
        if (!later)
            continue;
        const bool hidden = later->isHidden();
        const int stretch = layout->stretch(i);
        const Qt::Alignment alignment = layout->itemAt(i)->alignment();
        later->setParent(nullptr);
        later->setParent(page);
        layout->insertWidget(i, later, stretch, alignment);
        if (!hidden)
            later->show();
    }
}

void keepFocusInView(QScrollArea* area)
{
    new FocusInView(area);
}

bool focusFirstControl(QWidget* root)
{
    if (root->isAncestorOf(QApplication::focusWidget()))
        return true;
    for (QWidget* stop : tabStops(root)) {
        if (stop != root && !qobject_cast<QLabel*>(stop) && stop->isVisibleTo(root->window()) && stop->isEnabled()) {
            stop->setFocus(Qt::ActiveWindowFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace tessvale
