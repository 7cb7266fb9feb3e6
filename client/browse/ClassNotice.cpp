#include "client/browse/ClassNotice.h"

#include "platform/win/ExceptionHook.h"

#include <QLabel>

void TfrmClassNotice::showEvent(QShowEvent *event)
{
    WebPageForm::showEvent(event);
    win::guardEvent(this, [this] { FormShow(); });
}

void TfrmClassNotice::FormShow()
{
    // Without an address the page stays empty ("about:blank"), as the to-do summary opens it.
    navigate(UrlWeb.isEmpty() ? QStringLiteral("about:blank") : UrlWeb);
    m_band->setText(FrmCaption);
}
