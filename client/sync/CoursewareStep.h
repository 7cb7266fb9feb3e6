#pragma once

#include "client/sync/DownloadStep.h"

// The courseware of the window, handed to the download manager to fetch and file. Its
// arguments in TDownloadCenter are the cycle's settings; the step consults none.
class CoursewareStep final : public DownloadStep {
public:
    explicit CoursewareStep(TDownloadCenter &centre) : DownloadStep(centre, STKejian) { }

protected:
    void beforeWindow() override;
    bool windowAccepted() override;
    QString operation() const override { return QStringLiteral("GetCourseWareList"); }
    QString request() const override { return windowRequest(QStringLiteral("GetCourseWareList")); }
    QString callTitle() const override { return QStringLiteral("DownloadDailyCoursewares: "); }
    void beforeCall() override;
    void replyArrived() override;
    StepResult replyNotXml(const QString &) override { return StepResult::ReplyNotXml; }
    StepResult takeItems(const pugi::xml_document &doc) override;
};
