#pragma once

// The line-matching graph: tagged nodes (ellipses with a caption) and links between them,
// drawn in a widget. The student drags from one node to another to link them; a click
// selects a node or link, and the context menu's "删除" deletes the selection.
//
// Objects keep their creation order (nodes and links in one list), which the pages walk.

#include "platform/richcontrols/Control.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QMenu;
class QAction;

namespace rc {

class GraphNode;
class GraphLink;

class GraphObject {
public:
    virtual ~GraphObject() = default;
    virtual bool isLink() const = 0;

    int tag = 0;
    QString text;
    bool selected = false;
    QColor fillColor = Qt::white;
};

class GraphNode final : public GraphObject {
public:
    bool isLink() const override { return false; }

    QRect rect;
    QFont font;
    QColor fontColor = Qt::black;
    QColor borderColor = Qt::black;
    int margin = 2;
    Qt::Alignment textAlignment = Qt::AlignCenter;
    bool linkable = true;
    bool showCaption = true;
};

class GraphLink final : public GraphObject {
public:
    bool isLink() const override { return true; }

    GraphNode *source = nullptr;
    GraphNode *target = nullptr;
    QColor penColor = Qt::black;
    int penWidth = 1;
    int endSize = 3; // radius of the circles at both ends; 0: none
};

class SimpleGraph : public QWidget {
    Q_OBJECT
public:
    enum CommandMode { cmEdit, cmInsertLink };

    explicit SimpleGraph(QWidget *parent = nullptr);
    ~SimpleGraph() override;

    // --- objects ----------------------------------------------------------------------
    int objectCount() const { return int(m_objects.size()); }
    GraphObject *object(int i) const; // nullptr outside the list
    GraphNode *addNode(const QRect &rect, const QString &text, int tag);
    // nullptr when either end is missing, not a node of this graph, not linkable, or both
    // ends are the same node.
    GraphLink *insertLink(GraphNode *source, GraphNode *target);
    // Deletes the object; a node takes its links with it. False when not in this graph.
    bool deleteObject(GraphObject *object);
    int deleteSelected(); // number of objects deleted
    void clearSelection();
    void select(GraphObject *object, bool exclusive = true);
    std::vector<GraphObject *> selectedObjects() const;

    GraphNode *findNodeByTag(int tag) const;
    std::vector<GraphNode *> nodes() const;
    std::vector<GraphLink *> links() const;
    // (source tag, target tag) of every link, in object order.
    std::vector<std::pair<int, int>> linkTags() const;
    bool hasLink(int tagA, int tagB) const; // either direction
    int linkCount(const GraphNode *node) const; // incoming and outgoing

    // Lays out rows of two nodes for matching: item 2j-1 on the left and 2j on the right of
    // row j, tagged 2j-1 and 2j, 120 x 30 each, rows 40 apart; an odd last item is dropped.
    // The graph becomes 500 wide and rows x 40 + 20 high.
    void addTwoColumnRows(const QStringList &items);

    CommandMode commandMode() const { return m_mode; }
    void setCommandMode(CommandMode mode) { m_mode = mode; }

    // --- events the page's owner binds -------------------------------------------------
    // Every new node and link (after it has its ends and tag, before it is drawn).
    std::function<void(SimpleGraph *, GraphObject *)> onObjectInit;
    ClickHandler onClick; // a click that did not draw a link
    ClickHandler onExit; // focus leaves the graph
    // Called after objects were deleted through the context menu.
    ClickHandler onDeleted;

    QMenu *objectsPopup() const { return m_popup; }
    QAction *deleteAction() const { return m_deleteAction; }

    // Object under a point (links tested first within a few pixels), or nullptr.
    GraphObject *objectAt(const QPoint &p) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int indexOf(const GraphObject *object) const;
    GraphNode *nodeAt(const QPoint &p) const;

    std::vector<std::unique_ptr<GraphObject>> m_objects;
    CommandMode m_mode = cmEdit;
    GraphNode *m_dragFrom = nullptr;
    QPoint m_dragPos;
    bool m_dragged = false;
    QMenu *m_popup = nullptr;
    QAction *m_deleteAction = nullptr;
};

} // namespace rc
