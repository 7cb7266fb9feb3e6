#pragma once

#include "client/sync/DownloadStep.h"

// Teachers' answers of the last 14 days: new answers are added or update the stored
// question; reply pictures are fetched only for rows that change or still lack theirs. A
// stored reply is acknowledged to the platform.
class TeacherReplyStep final : public DownloadStep {
public:
    explicit TeacherReplyStep(TDownloadCenter &centre) : DownloadStep(centre, STTeacherReply) { }

protected:
    void afterWindow() override;
    QString operation() const override { return QStringLiteral("GetQuestions"); }
    QString request() const override { return windowRequest(QStringLiteral("DownLoad")); }
    QString callTitle() const override { return QStringLiteral("DownloadTeacherReply: "); }
    StepResult replyNotXml(const QString &parseError) override;
    void replyAccepted() override { logExchange(QStringLiteral("strResponse :  strData"), true); }
    StepResult takeItems(const pugi::xml_document &doc) override;
};
