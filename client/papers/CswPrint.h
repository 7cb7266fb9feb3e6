#pragma once

#include "platform/richview/PagePainter.h"

#include <QDialog>
#include <QPrinter>

#include <functional>
#include <memory>

class QPushButton;
class QScrollBar;
class QStatusBar;
class QWidget;

namespace rv {
class RichView;
}

// Printing from the shown preview, or printing without showing it.
enum TPrintMode { PMPreviewPrint = 0, PMPrint = 1 };

// What the printer dialog was left with.
struct TPrintChoice {
    enum Range { AllPages, PageNumbers, Selection };
    Range range = AllPages;
    int fromPage = 1; // 1-based, for PageNumbers
    int toPage = 1;
    int copies = 1;
    bool collate = false;
};

// The print preview of a paper page: its pages one at a time at full-page zoom with a page
// scroll bar, and printing with the printer dialog's range, copies and collation. Owned by
// whoever creates it; shown modally for the preview, or only used for PrintCsw(PMPrint).
class TfrmCswPrint : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCswPrint(rv::RichView *richView, QWidget *owner = nullptr);
    ~TfrmCswPrint() override;

    void PrintCsw(TPrintMode pmode);
    void PreviewCsw();
    // Paginates the page for the printer; false (after telling the user) when the printer
    // cannot be used.
    bool FormatPages();

    int pageCount() const { return m_pages ? m_pages->pageCount() : 0; }
    int previewPage() const { return m_previewPage; }
    QString statusText() const;
    QPrinter &printer() { return m_printer; }

    // The printer dialog: given the printer and the page count, fills the choice and tells
    // whether to print. A QPrintDialog unless replaced (tests choose without a dialog).
    std::function<bool(QPrinter &printer, int pageCount, TPrintChoice &choice)> runPrintDialog;

    // The printed size of a nested page of this size: 78 % of its width, its aspect kept;
    // an invalid size when it prints as it is (800 pixels wide or less).
    static QSize printedSize(const QSize &controlSize);
    // The image printed for a control: a scaled picture of a wide nested page, or a null
    // image for the standard rendering.
    static QImage RVPrint1PrintComponent(QWidget *control);

    QWidget *Panel1 = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnClose = nullptr;
    QWidget *RVPrintPreview1 = nullptr;
    QWidget *Panel3 = nullptr;
    QScrollBar *ScrollBar1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ScrollBar1Change(int pos);
    void Panel3Resize();
    void RVPrint1Formatting(rv::PagePainter::Step step, int page);
    void RVPrint1SendingToPrinter(rv::PagePainter::Step step, int page);
    void showPage(int n);
    void setStatus(const QString &text);
    bool defaultPrintDialog(QPrinter &printer, int pageCount, TPrintChoice &choice);

    rv::RichView *FRVE = nullptr;
    bool PreviewCreated = false;
    TPrintMode FPrintMode = PMPreviewPrint;
    QPrinter m_printer;
    std::unique_ptr<rv::PagePainter> m_pages;
    int m_previewPage = 0;
};
