/*
 * Shows the platform's reading site in a full-screen web page, with the band caption set at
 * construction. Each show navigates again to the passport address, built from the token current at
 * that moment.
 */
#include "client/browse/RecommandReading.h"

#include "client/browse/PlatformPages.h"
#include "client/data/Global.h"
#include "client/remote/FixedSettings.h"
#include "platform/win/ExceptionHook.h"

#include <QLabel>

TfrmRecommandReading::TfrmRecommandReading(QWidget *owner) : WebPageForm(owner, QStringLiteral("推荐.png"))
{
    m_band->setText(QString(14, QLatin1Char(' ')) + QStringLiteral("名师讲堂"));
}

QString TfrmRecommandReading::readingPageUrl()
{
    return PlatformPages::passportPageUrl(g_Token.get(), PlatformPages::readingSiteTarget());
}

void TfrmRecommandReading::showEvent(QShowEvent *event)
{
    WebPageForm::showEvent(event);
    // FormShow runs after the base show handling, inside the event guard.
    win::guardEvent(this, [this] { FormShow(); });
}

void TfrmRecommandReading::FormShow()
{
    navigate(readingPageUrl());
}
