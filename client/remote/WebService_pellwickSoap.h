#pragma once

#include "platform/net/SoapClient.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

// The platform's SOAP service. Every operation takes one XML text (the element "XML") and
// returns the reply document's text (the element operation + "Result"); a failed call
// (transport, time-out, HTTP status, SOAP fault) comes back with ok false. Each method
// forwards to invoke(), so a fake needs to implement only that.
class WebService_pellwickSoap {
public:
    // The operations in the service's slot order.
    static constexpr std::array<const char *, 36> operationNames {
        "UrlLogon",
        "UpdateUserInfo",
        "UpdatePassWord",
        "UpdateSubVersion",
        "GetCoursewareVersionsInfo",
        "GetHomework",
        "GetExaminationPaper",
        "GetCourseWareList",
        "GetRecommandation",
        "GetAnnouncement",
        "GetQuestions",
        "GetStuStudyInfo",
        "ParentRegion",
        "AppLoginOn",
        "P_Related_Userid",
        "GetStuTopTenTest",
        "GetStuAbilityTable",
        "GetStuKnowledge",
        "ParentSettings",
        "ParentUpassWord",
        "ParentInfoSave",
        "ParentSubmitMessage",
        "GetNewMessWTeacher",
        "GetKeyPointCSW",
        "Teacher_GetNotice",
        "Teacher_GetMessFromPS",
        "TeacherSettings",
        "BZR_PublishNotice",
        "Teacher_ReplyStudent",
        "BZR_ReplyParent",
        "TSettings",
        "TGetHomeWork",
        "TPublishHomeWork",
        "TGetClass",
        "TGetStudent",
        "TGetNormalTest",
    };

    virtual ~WebService_pellwickSoap() = default;

    // Calls one operation by name with the request text.
    virtual net::SoapResult invoke(const QString &operation, const QString &XML) = 0;

    net::SoapResult UrlLogon(const QString &XML) { return invoke(QStringLiteral("UrlLogon"), XML); }
    net::SoapResult UpdateUserInfo(const QString &XML) { return invoke(QStringLiteral("UpdateUserInfo"), XML); }
    net::SoapResult UpdatePassWord(const QString &XML) { return invoke(QStringLiteral("UpdatePassWord"), XML); }
    net::SoapResult UpdateSubVersion(const QString &XML) { return invoke(QStringLiteral("UpdateSubVersion"), XML); }
    net::SoapResult GetCoursewareVersionsInfo(const QString &XML)
    {
        return invoke(QStringLiteral("GetCoursewareVersionsInfo"), XML);
    }
    net::SoapResult GetHomework(const QString &XML) { return invoke(QStringLiteral("GetHomework"), XML); }
    net::SoapResult GetExaminationPaper(const QString &XML)
    {
        return invoke(QStringLiteral("GetExaminationPaper"), XML);
    }
    net::SoapResult GetCourseWareList(const QString &XML) { return invoke(QStringLiteral("GetCourseWareList"), XML); }
    net::SoapResult GetRecommandation(const QString &XML) { return invoke(QStringLiteral("GetRecommandation"), XML); }
    net::SoapResult GetAnnouncement(const QString &XML) { return invoke(QStringLiteral("GetAnnouncement"), XML); }
    net::SoapResult GetQuestions(const QString &XML) { return invoke(QStringLiteral("GetQuestions"), XML); }
    net::SoapResult GetStuStudyInfo(const QString &XML) { return invoke(QStringLiteral("GetStuStudyInfo"), XML); }
    net::SoapResult ParentRegion(const QString &XML) { return invoke(QStringLiteral("ParentRegion"), XML); }
    net::SoapResult AppLoginOn(const QString &XML) { return invoke(QStringLiteral("AppLoginOn"), XML); }
    net::SoapResult P_Related_Userid(const QString &XML) { return invoke(QStringLiteral("P_Related_Userid"), XML); }
    net::SoapResult GetStuTopTenTest(const QString &XML) { return invoke(QStringLiteral("GetStuTopTenTest"), XML); }
    net::SoapResult GetStuAbilityTable(const QString &XML) { return invoke(QStringLiteral("GetStuAbilityTable"), XML); }
    net::SoapResult GetStuKnowledge(const QString &XML) { return invoke(QStringLiteral("GetStuKnowledge"), XML); }
    net::SoapResult ParentSettings(const QString &XML) { return invoke(QStringLiteral("ParentSettings"), XML); }
    net::SoapResult ParentUpassWord(const QString &XML) { return invoke(QStringLiteral("ParentUpassWord"), XML); }
    net::SoapResult ParentInfoSave(const QString &XML) { return invoke(QStringLiteral("ParentInfoSave"), XML); }
    net::SoapResult ParentSubmitMessage(const QString &XML)
    {
        return invoke(QStringLiteral("ParentSubmitMessage"), XML);
    }
    net::SoapResult GetNewMessWTeacher(const QString &XML) { return invoke(QStringLiteral("GetNewMessWTeacher"), XML); }
    net::SoapResult GetKeyPointCSW(const QString &XML) { return invoke(QStringLiteral("GetKeyPointCSW"), XML); }
    net::SoapResult Teacher_GetNotice(const QString &XML) { return invoke(QStringLiteral("Teacher_GetNotice"), XML); }
    net::SoapResult Teacher_GetMessFromPS(const QString &XML)
    {
        return invoke(QStringLiteral("Teacher_GetMessFromPS"), XML);
    }
    net::SoapResult TeacherSettings(const QString &XML) { return invoke(QStringLiteral("TeacherSettings"), XML); }
    net::SoapResult BZR_PublishNotice(const QString &XML) { return invoke(QStringLiteral("BZR_PublishNotice"), XML); }
    net::SoapResult Teacher_ReplyStudent(const QString &XML)
    {
        return invoke(QStringLiteral("Teacher_ReplyStudent"), XML);
    }
    net::SoapResult BZR_ReplyParent(const QString &XML) { return invoke(QStringLiteral("BZR_ReplyParent"), XML); }
    net::SoapResult TSettings(const QString &XML) { return invoke(QStringLiteral("TSettings"), XML); }
    net::SoapResult TGetHomeWork(const QString &XML) { return invoke(QStringLiteral("TGetHomeWork"), XML); }
    net::SoapResult TPublishHomeWork(const QString &XML) { return invoke(QStringLiteral("TPublishHomeWork"), XML); }
    net::SoapResult TGetClass(const QString &XML) { return invoke(QStringLiteral("TGetClass"), XML); }
    net::SoapResult TGetStudent(const QString &XML) { return invoke(QStringLiteral("TGetStudent"), XML); }
    net::SoapResult TGetNormalTest(const QString &XML) { return invoke(QStringLiteral("TGetNormalTest"), XML); }
};

// The binding over HTTP: document style, SOAP 1.2, UTF-8, action = namespace + operation.
// One proxy belongs to one thread at a time; make one per caller.
class WebServiceProxy : public WebService_pellwickSoap {
public:
    WebServiceProxy(const QString &endpoint, const QString &targetNamespace, const net::SoapOptions &options = {});

    net::SoapResult invoke(const QString &operation, const QString &XML) override;

    const net::SoapClient &client() const { return m_client; }

private:
    net::SoapClient m_client;
};

// A new proxy of the platform's service at the fixed endpoint and namespace (or at addr when
// given). Every caller takes its own: worker threads never share one.
std::unique_ptr<WebService_pellwickSoap> GetWebService_pellwickSoap(
    const QString &addr = {}, const net::SoapOptions &options = {});

// Replaces what GetWebService_pellwickSoap returns (an empty function restores the real
// proxy), so code that makes its own proxies can be run against a fake service. Returns the
// factory it replaced.
using WebServiceFactory
    = std::function<std::unique_ptr<WebService_pellwickSoap>(const QString &addr, const net::SoapOptions &options)>;
WebServiceFactory setWebServiceFactory(WebServiceFactory factory);
