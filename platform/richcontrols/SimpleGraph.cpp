/*
 * Keeps nodes and links in one owned list in creation order, and draws, hit-tests and edits them
 * in a white widget. Links hold raw pointers to their two nodes, so deleting a node first deletes
 * every link that touches it. A left press selects what is under the cursor and, on a linkable
 * node, arms a drag. Moving at least 4 pixels shows a dashed rubber line, and releasing on another
 * node inserts a link; any other release reports onClick. The context menu's delete action removes
 * the selection and reports onDeleted, and losing focus other than to that menu reports onExit.
 */
#include "platform/richcontrols/SimpleGraph.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace rc {

namespace {

QPointF centreOf(const GraphNode &n)
{
    return QRectF(n.rect).center();
}

// Where the line from the node's centre towards `to` leaves its ellipse.
QPointF edgePoint(const GraphNode &n, const QPointF &to)
{
    // Scales the direction by the radii so the point lands exactly on the ellipse: a 100 x 50 node
    // at the origin has centre (50, 25), and towards (150, 25) t is 1 / sqrt((100/50)^2) = 0.5,
    // giving (100, 25), the right edge.
    const QPointF c = centreOf(n);
    const qreal rx = n.rect.width() / 2.0, ry = n.rect.height() / 2.0;
    const qreal dx = to.x() - c.x(), dy = to.y() - c.y();
    // A zero-width or zero-height node, or a target at the centre itself, has no direction, so the
    // centre is used.
    if (rx <= 0 || ry <= 0 || (dx == 0 && dy == 0))
        return c;
    const qreal t = 1.0 / qSqrt((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry));
    return c + QPointF(dx * t, dy * t);
}

// Normalises the point by the radii; it is inside when x^2 + y^2 <= 1. Empty rectangles never
// contain a point.
bool insideEllipse(const QRect &r, const QPoint &p)
{
    const qreal rx = r.width() / 2.0, ry = r.height() / 2.0;
    if (rx <= 0 || ry <= 0)
        return false;
    const QPointF c = QRectF(r).center();
    const qreal x = (p.x() - c.x()) / rx, y = (p.y() - c.y()) / ry;
    return x * x + y * y <= 1.0;
}

qreal distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const qreal len2 = QPointF::dotProduct(ab, ab);
    // Projects p onto the segment and clamps t to [0, 1], so beyond either end the distance is to
    // that end point; a zero-length segment measures to a.
    qreal t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0;
    t = qBound<qreal>(0, t, 1);
    const QPointF d = p - (a + ab * t);
    return qSqrt(QPointF::dotProduct(d, d));
}

} // namespace

SimpleGraph::SimpleGraph(QWidget *parent) : QWidget(parent)
{
    // Click focus lets focusOutEvent fire after the student has clicked into the graph. With mouse
    // tracking off, move events arrive only while a button is held.
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_popup = new QMenu(this);
    m_deleteAction = m_popup->addAction(QStringLiteral("删除"));
    // onDeleted is reported only when at least one object was really removed.
    connect(m_deleteAction, &QAction::triggered, this, [this] {
        if (deleteSelected() > 0)
            invokeHandler(onDeleted, this);
    });
}

SimpleGraph::~SimpleGraph() = default;

GraphObject *SimpleGraph::object(int i) const
{
    // Negative and too-large indices both give nullptr instead of reaching the vector.
    return i >= 0 && i < objectCount() ? m_objects[size_t(i)].get() : nullptr;
}

int SimpleGraph::indexOf(const GraphObject *object) const
{
    for (int i = 0; i < objectCount(); ++i)
        if (m_objects[size_t(i)].get() == object)
            return i;
    return -1;
}

GraphNode *SimpleGraph::addNode(const QRect &rect, const QString &text, int tag)
{
    auto node = std::make_unique<GraphNode>();
    node->rect = rect;
    node->text = text;
    node->tag = tag;
    node->font = font();
    GraphNode *raw = node.get();
    m_objects.push_back(std::move(node));
    if (onObjectInit)
        onObjectInit(this, raw);
    update();
    return raw;
}

GraphLink *SimpleGraph::insertLink(GraphNode *source, GraphNode *target)
{
    // Both ends must be objects of this graph, found by pointer through indexOf, so a node from
    // another graph or one already deleted is refused.
    if (!source || !target || source == target || indexOf(source) < 0 || indexOf(target) < 0)
        return nullptr;
    if (!source->linkable || !target->linkable)
        return nullptr;
    auto link = std::make_unique<GraphLink>();
    link->source = source;
    link->target = target;
    GraphLink *raw = link.get();
    m_objects.push_back(std::move(link));
    if (onObjectInit)
        onObjectInit(this, raw);
    update();
    return raw;
}

bool SimpleGraph::deleteObject(GraphObject *object)
{
    const int i = indexOf(object);
    if (i < 0)
        return false;
    if (!object->isLink()) {
        const auto *node = static_cast<GraphNode *>(object);
        // Walks backwards so erasing a link does not shift the indices still to be visited.
        for (int k = objectCount() - 1; k >= 0; --k) {
            auto *link = dynamic_cast<GraphLink *>(m_objects[size_t(k)].get());
            if (link && (link->source == node || link->target == node))
                m_objects.erase(m_objects.begin() + k);
        }
        // Drops a drag started on this node so the rubber line and the release no longer refer to
        // a deleted object.
        if (m_dragFrom == node)
            m_dragFrom = nullptr;
    }
    // The node's index is looked up again because links erased in front of it have moved it down.
    m_objects.erase(m_objects.begin() + indexOf(object));
    update();
    return true;
}

int SimpleGraph::deleteSelected()
{
    int count = 0;
    // Links first, so a selected link whose node is also selected is counted once.
    for (bool linksPass : {true, false}) {
        for (int i = objectCount() - 1; i >= 0; --i) {
            // Deleting a node also erases its links, so the list can shrink by several objects in
            // one step and i can end up past its end.
            if (i >= objectCount())
                continue;
            GraphObject *o = m_objects[size_t(i)].get();
            if (o->selected && o->isLink() == linksPass && deleteObject(o))
                ++count;
        }
    }
    return count;
}

void SimpleGraph::clearSelection()
{
    for (auto &o : m_objects)
        o->selected = false;
    update();
}

void SimpleGraph::select(GraphObject *object, bool exclusive)
{
    if (exclusive)
        clearSelection();
    if (indexOf(object) >= 0)
        object->selected = true;
    update();
}

std::vector<GraphObject *> SimpleGraph::selectedObjects() const
{
    std::vector<GraphObject *> out;
    for (const auto &o : m_objects)
        if (o->selected)
            out.push_back(o.get());
    return out;
}

GraphNode *SimpleGraph::findNodeByTag(int tag) const
{
    for (const auto &o : m_objects)
        if (!o->isLink() && o->tag == tag)
            return static_cast<GraphNode *>(o.get());
    return nullptr;
}

std::vector<GraphNode *> SimpleGraph::nodes() const
{
    std::vector<GraphNode *> out;
    for (const auto &o : m_objects)
        if (!o->isLink())
            out.push_back(static_cast<GraphNode *>(o.get()));
    return out;
}

std::vector<GraphLink *> SimpleGraph::links() const
{
    std::vector<GraphLink *> out;
    for (const auto &o : m_objects)
        if (o->isLink())
            out.push_back(static_cast<GraphLink *>(o.get()));
    return out;
}

std::vector<std::pair<int, int>> SimpleGraph::linkTags() const
{
    std::vector<std::pair<int, int>> out;
    for (GraphLink *l : links())
        if (l->source && l->target)
            out.emplace_back(l->source->tag, l->target->tag);
    return out;
}

bool SimpleGraph::hasLink(int tagA, int tagB) const
{
    for (const auto &[s, t] : linkTags())
        if ((s == tagA && t == tagB) || (s == tagB && t == tagA))
            return true;
    return false;
}

int SimpleGraph::linkCount(const GraphNode *node) const
{
    int n = 0;
    for (GraphLink *l : links())
        if (l->source == node || l->target == node)
            ++n;
    return n;
}

void SimpleGraph::addTwoColumnRows(const QStringList &items)
{
    // For five items pairs is 2: the graph becomes 500 x 100, row 1 at top 10 holds tags 1 and 2
    // at x 50 and 220, row 2 at top 50 holds tags 3 and 4, and the fifth item is dropped.
    const int pairs = int(items.size()) / 2;
    resize(500, pairs * 40 + 20);
    for (int j = 1; j <= pairs; ++j) {
        const int top = (j - 1) * 40 + 10;
        addNode(QRect(50, top, 120, 30), items[2 * j - 2].trimmed(), 2 * j - 1);
        addNode(QRect(220, top, 120, 30), items[2 * j - 1].trimmed(), 2 * j);
    }
}

GraphNode *SimpleGraph::nodeAt(const QPoint &p) const
{
    // Searches from the end because later objects are painted over earlier ones, so the topmost
    // node wins.
    for (int i = objectCount() - 1; i >= 0; --i) {
        GraphObject *o = m_objects[size_t(i)].get();
        if (!o->isLink() && insideEllipse(static_cast<GraphNode *>(o)->rect, p))
            return static_cast<GraphNode *>(o);
    }
    return nullptr;
}

GraphObject *SimpleGraph::objectAt(const QPoint &p) const
{
    // Links come first and are found within a band around the drawn segment; when none is near,
    // the topmost node under the point is used.
    for (int i = objectCount() - 1; i >= 0; --i) {
        auto *l = dynamic_cast<GraphLink *>(m_objects[size_t(i)].get());
        if (!l || !l->source || !l->target)
            continue;
        const QPointF a = edgePoint(*l->source, centreOf(*l->target));
        const QPointF b = edgePoint(*l->target, centreOf(*l->source));
        // The band is at least 4 pixels: a 1-pixel pen gives 4, a 5-pixel pen gives 7.
        if (distanceToSegment(p, a, b) <= qMax(4, l->penWidth + 2))
            return l;
    }
    return nodeAt(p);
}

void SimpleGraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // All links are painted before any node, so each node covers the inner half of the end circles
    // that sit on its edge.
    for (const auto &o : m_objects) {
        if (!o->isLink())
            continue;
        const auto &l = static_cast<const GraphLink &>(*o);
        if (!l.source || !l.target)
            continue;
        const QPointF a = edgePoint(*l.source, centreOf(*l.target));
        const QPointF b = edgePoint(*l.target, centreOf(*l.source));
        QPen pen(l.penColor, l.penWidth);
        if (l.selected)
            pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawLine(a, b);
        if (l.endSize > 0) {
            p.setBrush(l.fillColor);
            p.drawEllipse(a, l.endSize, l.endSize);
            p.drawEllipse(b, l.endSize, l.endSize);
        }
    }
    for (const auto &o : m_objects) {
        if (o->isLink())
            continue;
        const auto &n = static_cast<const GraphNode &>(*o);
        p.setPen(QPen(n.borderColor, n.selected ? 2 : 1));
        p.setBrush(n.fillColor);
        p.drawEllipse(n.rect);
        if (n.showCaption) {
            p.setFont(n.font);
            p.setPen(n.fontColor);
            p.drawText(n.rect.adjusted(n.margin, n.margin, -n.margin, -n.margin),
                int(n.textAlignment) | Qt::TextWordWrap, n.text);
        }
    }
    // The rubber line is only drawn once the drag has passed its threshold, from the source node's
    // centre to the last mouse position.
    if (m_dragFrom && m_dragged) {
        p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        p.drawLine(centreOf(*m_dragFrom), QPointF(m_dragPos));
    }
}

void SimpleGraph::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Every press starts from a cleared drag, so a stale drag from an earlier press never carries
    // over.
    m_dragged = false;
    m_dragFrom = nullptr;
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    GraphObject *hit = objectAt(pos);
    if (hit)
        select(hit);
    else
        clearSelection();
    // The drag source is looked up separately from the selection: a press on a link lying over a
    // linkable node selects the link yet still arms a drag from the node.
    if (GraphNode *node = nodeAt(pos); node && node->linkable)
        m_dragFrom = node;
    m_dragPos = pos;
}

void SimpleGraph::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return;
    const QPoint pos = event->position().toPoint();
    // Until the pointer has moved 4 pixels (Manhattan distance) from the press, the move is
    // treated as jitter and no drag is shown.
    if (!m_dragged && (pos - m_dragPos).manhattanLength() < 4)
        return;
    m_dragged = true;
    m_dragPos = pos;
    update();
}

void SimpleGraph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The drag state is copied and cleared before insertLink runs, so the rubber line disappears
    // whatever the outcome.
    GraphNode *from = m_dragFrom;
    const bool dragged = m_dragged;
    m_dragFrom = nullptr;
    m_dragged = false;
    update();
    if (from && dragged) {
        GraphNode *to = nodeAt(event->position().toPoint());
        if (to && to != from && insertLink(from, to)) {
            // A new link switches the graph back to edit mode and is not reported as a click.
            m_mode = cmEdit;
            return;
        }
    }
    // Plain clicks, drags released over empty space or the source node, and links insertLink
    // refused all end here.
    invokeHandler(onClick, this);
}

void SimpleGraph::contextMenuEvent(QContextMenuEvent *event)
{
    GraphObject *hit = objectAt(event->pos());
    // Right-clicking an unselected object replaces the selection with it; right-clicking one
    // already selected keeps a multiple selection intact.
    if (hit && !hit->selected)
        select(hit);
    // The delete action is enabled only when there is something to delete.
    m_deleteAction->setEnabled(!selectedObjects().empty());
    m_popup->popup(event->globalPos());
}

void SimpleGraph::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The popup menu takes focus while it is open; that is not leaving the graph.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // Any other loss of focus, such as tabbing away or clicking another widget, reports onExit.
    invokeHandler(onExit, this);
}

} // namespace rc
