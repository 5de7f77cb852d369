#pragma once

// A geometry check of a widget tree as the screen shows it: no visible label, selector, row,
// button, field or divider overlaps another, leaves its parent, its card or the screen, and
// every label's text (wrapped where the label wraps) fits its label.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QStackedLayout>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace layoutcheck {

inline QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

inline QString describe(const QWidget* w)
{
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    const QRect r = globalRect(w);
    return QString("%1 \"%2\" %3 (%4,%5 %6x%7)")
        .arg(w->metaObject()->className(), text, w->objectName())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

// A widget drawn as one piece: its children, if any, are its own business. Pieces stacked on
// each other count as one; a stack of pages (one shown at a time) does not.
inline bool isLeaf(const QWidget* w)
{
    const auto* stack = qobject_cast<const QStackedLayout*>(w->layout());
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QSlider*>(w) || qobject_cast<const QLabel*>(w)
        || (stack && stack->stackingMode() == QStackedLayout::StackAll) || w->findChildren<QWidget*>().isEmpty();
}

// The visible pieces under root that stand in visible[] (a scroll area's content counts only
// where its viewport shows it).
inline void collect(QWidget* root, const QRect& clip, std::vector<QWidget*>& out)
{
    for (QObject* object : root->children()) {
        auto* w = qobject_cast<QWidget*>(object);
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        if (qobject_cast<QAbstractScrollArea*>(root) && w != static_cast<QAbstractScrollArea*>(root)->viewport())
            continue; // its scroll bars
        QRect inner = clip;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            inner = clip & globalRect(area->viewport());
        if (!globalRect(w).intersects(inner))
            continue;
        if (isLeaf(w))
            out.push_back(w);
        else
            collect(w, inner, out);
    }
}

inline bool isAncestor(const QWidget* a, const QWidget* b)
{
    for (const QWidget* p = b->parentWidget(); p; p = p->parentWidget())
        if (p == a)
            return true;
    return false;
}

// Everything the layout check reports about the visible pieces under root, whose bounds are
// outer (the card, the column) and the screen.
inline QStringList layoutFaults(QWidget* root, const QRect& outer)
{
    QStringList faults;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::vector<QWidget*> pieces;
    collect(root, globalRect(root), pieces);
    if (pieces.empty())
        faults << "nothing visible";
    for (QWidget* w : pieces) {
        const QRect r = globalRect(w);
        if (!outer.contains(r))
            faults << "leaves its card: " + describe(w);
        if (!screen.contains(r))
            faults << "leaves the screen: " + describe(w);
        // Within each visible ancestor up to the root (a scroll area's content may be longer
        // than its viewport).
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
            if (qobject_cast<QAbstractScrollArea*>(p->parentWidget()))
                break;
            if (!globalRect(p).contains(r)) {
                faults << "leaves " + describe(p) + ": " + describe(w);
                break;
            }
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            label->ensurePolished();
            const QFontMetrics fm(label->font());
            const QRect inside = label->contentsRect();
            // A wrapped text needs its lines' height at the label's width; every word fits a line.
            const QRect needed = label->wordWrap()
                ? fm.boundingRect(QRect(0, 0, inside.width(), 100000), Qt::TextWordWrap, label->text())
                : QRect(0, 0, fm.horizontalAdvance(label->text()), fm.height());
            if (needed.width() > inside.width() + 1 || needed.height() > inside.height() + 2)
                faults << QString("text cut (%1x%2 needed): ").arg(needed.width()).arg(needed.height()) + describe(w);
        }
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        for (size_t j = i + 1; j < pieces.size(); ++j) {
            QWidget* a = pieces[i];
            QWidget* b = pieces[j];
            if (isAncestor(a, b) || isAncestor(b, a))
                continue;
            if (globalRect(a).intersects(globalRect(b)))
                faults << "overlap: " + describe(a) + " and " + describe(b);
        }
    return faults;
}

} // namespace layoutcheck
