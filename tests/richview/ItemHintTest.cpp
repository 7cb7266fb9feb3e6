// Item hints: a view that shows them pops up the hint of the item under the mouse.

#include "platform/richview/RichView.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <gtest/gtest.h>

// The first hover comes before setItemHintsShown, so a view shows no hint by default even over a
// hinted item; once switched on, only the item whose hint field is set pops one up.
TEST(RichViewItemHints, ShownOnlyWhenSwitchedOnAndOnlyForItemsWithAHint)
{
    rv::RichView view;
    view.resize(400, 200);
    rv::Document &doc = view.document();
    const int plain = doc.insertText(QStringLiteral("plain "));
    const int hinted = doc.insertText(QStringLiteral("hinted"));
    doc.itemRef(hinted).hint = QStringLiteral("a hint");
    // The hint is written straight into the item through itemRef, so markChanged is called by hand
    // before the view is shown and formatted.
    doc.markChanged();
    view.show();
    view.format();
    // Sends a ToolTip help event at the centre of the item's viewport rectangle and returns the
    // tool tip's text, or an empty string when no tool tip is visible.
    auto hover = [&](int item) {
        const QPoint p = view.itemViewportRect(item).center();
        QHelpEvent e(QEvent::ToolTip, p, view.viewport()->mapToGlobal(p));
        QApplication::sendEvent(view.viewport(), &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(hinted), QString());
    view.setItemHintsShown(true);
    EXPECT_EQ(hover(plain), QString());
    EXPECT_EQ(hover(hinted), QStringLiteral("a hint"));
    // Copies keep the hint.
    EXPECT_EQ(doc.copy()->item(hinted).hint, QStringLiteral("a hint"));
}
