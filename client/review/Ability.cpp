/*
 * Shows one student's correct rate per ability for a chosen subject as a chart in a label. On
 * show, the subject frame is created once, the lowest subject with uploaded results is selected
 * and its data loaded; each later subject selection reloads it. Loading turns the ability names
 * and summed counts from the database into at most five chart elements, then redraws the matching
 * background and the chart onto the same image.
 */
#include "client/review/Ability.h"

#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/review/ReviewOpener.h"
#include "client/review/Subject.h"
#include "platform/db/SqlText.h"

#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QRadioButton>

TfrmAbility::TfrmAbility(QWidget *owner)
    : RecordForm(owner, QStringLiteral("能力分析"), QStringLiteral("        能力分析"), 600, 40)
{
    setFont(QFont(QStringLiteral("宋体")));
    QFont f = font();
    f.setPixelSize(15);
    setFont(f);
    pnlClient->setGeometry(10, 110, 879, 477);
    pnlClient->setAutoFillBackground(true);
    QPalette pal = pnlClient->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pnlClient->setPalette(pal);
    Image2 = new QLabel(pnlClient);
    // Starts with the single-gauge outline, the same one an empty result draws over, so the
    // surface is not blank before any data is loaded.
    chartImage = DrawChartBackground(1);
    Image2->setPixmap(QPixmap::fromImage(chartImage));
    ResetChartImage();
}

void TfrmAbility::FormShow()
{
    LoadSubjectFrame();
    const int s = GetFirstSubject();
    FFraSub->button(0)->setEnabled(false);
    FFraSub->SetCurSubject(s);
    LoadAbilityData();
}

void TfrmAbility::LoadSubjectFrame()
{
    // The frame is created only once, so repeated shows reuse it and its selection handler.
    if (FFraSub)
        return;
    FFraSub = new TfraSubject(pnlTop2, g_UserInfo.get().g_PreGrade);
    pnlTop2->layout()->addWidget(FFraSub);
    FFraSub->FOnSelectSubject = [this](QObject *s) { OnSelectSubject(s); };
}

void TfrmAbility::OnSelectSubject(QObject *)
{
    LoadAbilityData();
}

int TfrmAbility::GetFirstSubject()
{
    db::Recordset rs;
    // A failed query gives 0, which LoadAbilityData treats as no subject and draws nothing; a
    // query with no rows falls back to subject 1.
    if (!rs.open(frmDM->con1,
            QStringLiteral("select subject from abilitytoUpload where userid=%1 order by Subject")
                .arg(db::sqlQuoted(g_CurUserId.get()))))
        return 0;
    if (rs.isEmpty())
        return 1;
    rs.first();
    // Rows are sorted by subject, so this is the lowest one; a stored 0 is also mapped to 1.
    const int s = rs.field(QStringLiteral("subject")).asInteger();
    return s == 0 ? 1 : s;
}

TArrayAbility TfrmAbility::abilityData(const QString &userId, int subject)
{
    QString names[5];
    // -1 marks an index with no rate; only indexes 0 to 4 are kept from either query, and any
    // other index is ignored.
    double rates[5] = {-1, -1, -1, -1, -1};
    db::Recordset rs;
    // A failed query throws with the database error text; LoadAbilityData does not catch it.
    if (!rs.open(frmDM->con1,
            QStringLiteral("select abilityindex, AbilityName from AbilityRelation where Subject=%1  order by "
                           "abilityindex")
                .arg(subject)))
        throw std::runtime_error(rs.lastError().toStdString());
    for (rs.first(); !rs.eof(); rs.next()) {
        const int i = rs.field(QStringLiteral("abilityindex")).asInteger();
        if (i >= 0 && i <= 4)
            names[i] = rs.field(QStringLiteral("AbilityName")).asString();
    }
    // A floating-point quotient; a sum of no tests gives no rate rather than a division by 0.
    if (!rs.open(frmDM->con1,
            QStringLiteral("select case when sum(TestCount)=0 then null else sum(CorrectCount)*1.0/sum(TestCount) "
                           "end as correctRate, abilityindex from abilitytoUpload where userid=%1 and Subject=%2 "
                           "group by abilityindex")
                .arg(db::sqlQuoted(userId))
                .arg(subject)))
        throw std::runtime_error(rs.lastError().toStdString());
    for (rs.first(); !rs.eof(); rs.next()) {
        const int i = rs.field(QStringLiteral("abilityindex")).asInteger();
        const db::Field rate = rs.field(QStringLiteral("correctRate"));
        if (i >= 0 && i <= 4 && !rate.isNull())
            rates[i] = rate.asFloat();
    }
    TArrayAbility result;
    // Example: rates only at indexes 0 and 3 give two elements, index 0 then index 3, which
    // DrawAbilityChart shows as two gauges; AID and AValue stay 0.
    for (int i = 0; i < 5; ++i)
        if (rates[i] != -1)
            result.append(TAbilityStru {0, names[i], rates[i], 0});
    return result;
}

void TfrmAbility::LoadAbilityData()
{
    // Without a frame or with a non-positive subject nothing is redrawn and the previous chart
    // stays.
    const int s = FFraSub ? FFraSub->CurSubject() : 0;
    if (s <= 0)
        return;
    DrawAbility(abilityData(g_CurUserId.get(), s));
}

void TfrmAbility::ResetChartImage()
{
    Image2->setGeometry(200, 36, kChartWidth, kChartHeight);
}

void TfrmAbility::DrawAbility(const TArrayAbility &abilities)
{
    ResetChartImage();
    // The background is rebuilt for the new element count before painting, because
    // DrawAbilityChart paints over whatever the image already holds; reusing the old image would
    // leave the previous chart visible.
    chartImage = DrawChartBackground(int(abilities.size()));
    lastSteps = DrawAbilityChart(&chartImage, abilities, font());
    Image2->setPixmap(QPixmap::fromImage(chartImage));
}
