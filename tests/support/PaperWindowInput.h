#pragma once

// A student's hands on a paper window's page: its answer controls in page order, clicks and
// typing as the student does them, and the self-assessed score typed into the transcript.

#include "platform/richview/Document.h"
#include "platform/richview/Item.h"
#include "platform/richview/Layout.h"
#include "platform/richview/RichView.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QList>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace paper_input {

// The controls of one kind on a page, in page order.
template <class T> QList<T *> pageControls(const rv::RichView &page, const QString &name)
{
    QList<T *> found;
    const rv::Document &doc = page.document();
    for (int i = 0; i < doc.itemCount(); ++i) {
        if (auto *c = qobject_cast<T *>(doc.itemControl(i)); c && c->objectName() == name)
            found << c;
    }
    return found;
}

// The transcript table of a comprehensive or ability test, among the page's first items.
inline int transcriptItem(const rv::RichView &page)
{
    const rv::Document &doc = page.document();
    for (int i = 0; i <= 10 && i < doc.itemCount(); ++i) {
        if (const rv::TableItem *t = doc.itemTable(i); t && t->rowCount() == 4 && t->colCount() == 3)
            return i;
    }
    return -1;
}

// Brings a control of the page into view and clicks it.
inline void click(rv::RichView &page, QWidget *control)
{
    ASSERT_TRUE(control);
    page.scrollToItem(page.document().findControl(control));
    QTest::mouseClick(control, Qt::LeftButton);
}

// Types as a student does: Latin characters key by key, Chinese ones committed by the input
// method.
inline void type(rv::RichView &page, QWidget *control, const QString &text)
{
    click(page, control);
    QString composed;
    const auto commit = [&] {
        if (composed.isEmpty())
            return;
        QInputMethodEvent event;
        event.setCommitString(composed);
        QCoreApplication::sendEvent(control, &event);
        composed.clear();
    };
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            commit();
            QTest::keyClick(control, c.toLatin1());
        } else {
            composed += c;
        }
    }
    commit();
}

// Types the student's own score for the written answers into the transcript, at the cell
// where the page lays it out; Return ends the edit when `finish` is set, otherwise the cell
// is left open as a student who goes straight to closing leaves it.
inline void typeSelfScore(rv::RichView &page, const QString &score, bool finish)
{
    const int item = transcriptItem(page);
    ASSERT_GE(item, 0);
    page.scrollToItem(item);
    const QRect cell = page.layout().cellRect(item, 2, 2);
    const QPoint at = cell.center() - QPoint(page.horizontalScrollBar()->value(), page.verticalScrollBar()->value());
    QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, at);
    QLineEdit *editor = nullptr;
    for (QLineEdit *e : page.viewport()->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly)) {
        if (e->metaObject() == &QLineEdit::staticMetaObject && e->isVisible())
            editor = e;
    }
    ASSERT_TRUE(editor) << "no cell editor at " << at.x() << "," << at.y();
    editor->selectAll();
    QTest::keyClicks(editor, score);
    if (finish)
        QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace paper_input
