/*
 * Paper upload step. UploadStep runs the upload, and this class supplies the log title, the
 * opening lines and the texts. collect leaves the XML and the sent rows to composePaperUpload,
 * given the platform user id and the current user id.
 */
#include "client/sync/PaperUploadStep.h"

#include "client/data/Global.h"
#include "client/papermodel/PaperUpload.h"

TDownloadCenter::UploadResult TDownloadCenter::UploadPaper()
{
    return PaperUploadStep(*this).run();
}

PaperUploadStep::PaperUploadStep(TDownloadCenter &centre) : UploadStep(centre)
{
    m_title = QStringLiteral("UploadPaper: ");
}

void PaperUploadStep::showOpening()
{
    m_centre.ShowInfo(QStringLiteral("第一步：准备上传信息（试卷）"), false);
    m_centre.ShowInfo(QStringLiteral("准备信息：测试结果  "), false);
}

void PaperUploadStep::collect(UploadWork &work)
{
    composePaperUpload(work, g_UserInfo.get().g_UserId, g_CurUserId.get(), m_xml, m_sent);
}
