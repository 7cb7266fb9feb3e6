#pragma once

#include "client/browse/WebPageForm.h"

// The reading site of the platform in a full-screen window.
class TfrmRecommandReading : public WebPageForm {
    Q_OBJECT
public:
    explicit TfrmRecommandReading(QWidget *owner);

    void FormShow();
    // The passport address of the reading site's root.
    static QString readingPageUrl();

protected:
    void showEvent(QShowEvent *event) override;
};
