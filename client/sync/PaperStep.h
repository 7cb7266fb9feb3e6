#pragma once

#include "client/sync/DownloadStep.h"

// The papers of the window, handed to the download manager to fetch, compose and store.
class PaperStep final : public DownloadStep {
public:
    explicit PaperStep(TDownloadCenter &centre) : DownloadStep(centre, STPaper) { }

protected:
    void beforeWindow() override;
    bool windowAccepted() override;
    QString operation() const override { return QStringLiteral("GetExaminationPaper"); }
    QString request() const override;
    QString callTitle() const override { return QStringLiteral("DownloadPaper"); }
    void beforeCall() override;
    void replyArrived() override;
    StepResult replyNotXml(const QString &parseError) override;
    StepResult takeItems(const pugi::xml_document &doc) override;
};
