#include "client/papers/PaperOpener.h"

#include "client/data/Common.h"
#include "client/data/Global.h"
#include "client/papers/Factory.h"
#include "client/papers/PaperXml.h"
#include "client/papers/PreviewBaseFrm.h"
#include "platform/base/ProgramDir.h"

#include <QFile>
#include <QFileInfo>

namespace {

TFrmPreviewBase *notFound(win::Handle owner)
{
    ShowInfoBox(owner, QStringLiteral("没有找到对应课件"), QStringLiteral("提示"));
    return nullptr;
}

} // namespace

TFrmPreviewBase *OpenPaperItem(const TPaperItem &item, QWidget *parent, win::Handle callForm)
{
    const QString path = base::programPath(item.LocalFileName);
    g_CurColumn = quint8(item.ColumnType);
    QFile file(path);
    if (item.LocalFileName.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return notFound(callForm);
    const std::optional<TCswShowType> kind = TFactory::GetShowTypebyColumn(item.ColumnType);
    if (!kind) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("OpenCurrentFile"),
            QStringLiteral("column %1 has no window: %2").arg(item.ColumnType).arg(item.LocalFileName));
        return nullptr;
    }
    TFrmPreviewBase *w = TFactory::CreateTestForm(*kind, item.LocalFileName, parent);
    w->ct = CswTypeOfFileName(item.LocalFileName);
    w->PaperMode = 0;
    w->FPublishDate = item.FtpDownDate;
    w->FCurCswFileName = item.LocalFileName;
    w->CswMemery = std::make_unique<QByteArray>(file.readAll());
    w->CallFormHandle = callForm;
    w->FileId = item.FileId;
    QString error;
    bool ok = w->PreparePackage(&error);
    if (ok) {
        pugi::xml_document xml;
        if (LoadPaperXml(xml, w->XmlCswMemery, &error) == PaperLoadStatus::Malformed) {
            WriteLog(QStringLiteral("error.log"), QStringLiteral("OpenCurrentFile"),
                item.LocalFileName + QStringLiteral(": ") + error);
            ok = false;
        }
    }
    if (!ok) {
        delete w;
        return notFound(callForm);
    }
    w->show();
    return w;
}
