#pragma once

#include "client/sync/UploadStep.h"

// The newest pending courseware result with every pending answer, remedy link, knowledge
// and ability counter, and the new questions to teachers, their pictures by FTP first
// ("Upload").
class ResultUploadStep final : public UploadStep {
public:
    explicit ResultUploadStep(TDownloadCenter &centre);

protected:
    void showOpening() override;
    void collect(UploadWork &work) override;
    void afterRows() override;
    void nothingToSend() override;
    QString logTitle() const override { return QStringLiteral("上传数据: "); }
    QString urlParam() const override { return QStringLiteral("UrlUpload"); }
    QString failedLine() const override { return QStringLiteral("上传信息失败!"); }
    QString sentLine() const override { return QStringLiteral("上传信息成功!"); }

private:
    // A section's end: past the limit no further section is added.
    void endSection(const QString &tag);

    QString m_identity;
    db::Params m_user;
    QString m_userElement;
    bool m_more = true;
    db::Recordset m_questions;
};
