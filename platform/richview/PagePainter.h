#pragma once

// Print pagination and page painting of a document.
//
// The document is laid out at the page's width in layout pixels (96 per inch) and pages
// break as Layout::paginate says. paintPage scales the page onto any painter (printer,
// preview image), so the same pages come out at every resolution. Controls are painted
// through QWidget::render (nested views through their own layout, so they print whole).

#include "platform/richview/Layout.h"

#include <QMargins>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPrinter;

namespace rv {

class PagePainter {
public:
    enum class Step { Starting, InProgress, Finished };
    // Reports pagination and printing: Starting (page 0); InProgress once per page, with
    // the pages done while paginating and the page's number (1-based) while printing;
    // Finished with the pages made or sheets printed.
    using Progress = std::function<void(Step step, int page)>;

    struct PrintOptions {
        int first = 0; // 0-based, clamped
        int last = -1; // -1: the last page
        int copies = 1;
        bool collate = false; // copies one after the other instead of each page n times
        QString title; // the print job's name
        Progress progress;
    };

    // pageSize: the paper in layout pixels; margins inside it.
    PagePainter(const Document &doc, const QSize &pageSize, const QMargins &margins = {});
    // The same, reporting the pages as they are made.
    PagePainter(const Document &doc, const QSize &pageSize, const QMargins &margins, const Progress &formatting);
    ~PagePainter();

    // For a printer: its page rectangle converted to layout pixels.
    static QSize pageSizeFor(const QPrinter &printer);

    // Optional replacement images for controls (see PaintOptions::controlImage). Call before
    // paintPage.
    void setControlImage(std::function<QImage(QWidget *)> controlImage);

    int pageCount() const;
    const Layout &layout() const { return *m_layout; }
    int pageTop(int n) const; // layout y of page n's first line
    int pageBottom(int n) const; // layout y where page n ends (exclusive)

    // Paints page n (0-based) scaled into `target` (the whole paper, margins included).
    void paintPage(QPainter &painter, int n, const QRectF &target) const;
    // Paints page n into a new image of `size` on white.
    QImage pageImage(int n, const QSize &size) const;
    // Prints pages first .. last (0-based, clamped) on `printer`; false when it cannot start.
    bool print(QPrinter &printer, int first = 0, int last = -1) const;
    // Prints with copies, collation, a job name and progress. Copies are made here, so a
    // printer (or PDF file) that cannot make them gets every one.
    bool print(QPrinter &printer, const PrintOptions &options) const;

private:
    const Document &m_doc;
    QSize m_pageSize;
    QMargins m_margins;
    std::unique_ptr<Layout> m_layout;
    std::vector<int> m_tops;
    std::function<QImage(QWidget *)> m_controlImage;
};

} // namespace rv
