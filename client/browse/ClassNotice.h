#pragma once

#include "client/browse/WebPageForm.h"

// A platform page in a full-screen window: the opener sets the address and the band text.
class TfrmClassNotice : public WebPageForm {
    Q_OBJECT
public:
    explicit TfrmClassNotice(QWidget *owner) : WebPageForm(owner, QStringLiteral("公告.png")) { }

    void FormShow();

    QString UrlWeb;
    QString FrmCaption;
    QLabel *LblCaption() const { return m_band; }

protected:
    void showEvent(QShowEvent *event) override;
};
