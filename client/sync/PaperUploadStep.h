#pragma once

#include "client/sync/UploadStep.h"

// The newest pending result of a downloaded paper with its answers ("UploadEP").
class PaperUploadStep final : public UploadStep {
public:
    explicit PaperUploadStep(TDownloadCenter &centre);

protected:
    void showOpening() override;
    void collect(UploadWork &work) override;
    QString logTitle() const override { return QStringLiteral("上传试卷数据: "); }
    QString urlParam() const override { return QStringLiteral("UrlUploadPaper"); }
    QString failedLine() const override { return QStringLiteral("上传试卷信息失败!"); }
    QString sentLine() const override { return QStringLiteral("上传试卷信息成功!"); }
};
