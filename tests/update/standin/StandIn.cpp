// A stand-in for the client in the end-to-end update test: the data module and the real
// start-up update steps. Each start appends a line to "starts.txt" beside the program:
// "handed over", or the version it finds and shows. An argument, when given, is the path it
// hands over in place of its own.
#include "client/data/DM.h"
#include "client/update/UpdateObj.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Recordset.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

class StderrMessageBox final : public win::IMessageBoxBackend {
public:
    int show(const win::MessageBoxRequest &request) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(request.caption), qPrintable(request.text));
        return win::IdOk;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StderrMessageBox boxes;
    win::setMessageBoxBackend(&boxes);
    int rc = 0;
    {
        TfrmDM dm;
        TUpdateObj::Options options;
        if (argc > 1)
            options.clientExePath = QString::fromLocal8Bit(argv[1]);
        TUpdateObj(options).execute();
        QString line = QStringLiteral("handed over");
        if (!win::terminateRequested()) {
            db::Recordset rs;
            rs.open(dm.con1, QStringLiteral("select ParamValue from SysParams where ParamKey='Version'"));
            line = rs.isEmpty() ? QStringLiteral("<none>") : rs.field(0).asString();
        }
        QFile starts(base::programPath(QStringLiteral("starts.txt")));
        if (starts.open(QIODevice::Append))
            starts.write(line.toUtf8() + '\n');
        else
            rc = 1;
    }
    win::setMessageBoxBackend(nullptr);
    return rc;
}
