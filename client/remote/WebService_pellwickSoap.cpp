/*
 * Creates SOAP service objects: the factory entry point returns whatever the installed factory
 * makes, or else a WebServiceProxy whose SoapClient sends each operation with its request under
 * the element XML.
 */
#include "client/remote/WebService_pellwickSoap.h"

#include "client/remote/FixedSettings.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex factoryMutex;
WebServiceFactory &installedFactory()
{
    static WebServiceFactory factory;
    return factory;
}

} // namespace

WebServiceProxy::WebServiceProxy(
    const QString &endpoint, const QString &targetNamespace, const net::SoapOptions &options)
    : m_client(endpoint, targetNamespace, options)
{
}

net::SoapResult WebServiceProxy::invoke(const QString &operation, const QString &XML)
{
    return m_client.call(operation, QStringLiteral("XML"), XML);
}

std::unique_ptr<WebService_pellwickSoap> GetWebService_pellwickSoap(
    const QString &addr, const net::SoapOptions &options)
{
    WebServiceFactory factory;
    {
        // Copies the factory under the lock and calls it after the lock is released, so a factory
        // that itself calls setWebServiceFactory does not block on the mutex.
        QMutexLocker lock(&factoryMutex);
        factory = installedFactory();
    }
    if (factory)
        return factory(addr, options);
    // An empty addr selects the fixed endpoint.
    return std::make_unique<WebServiceProxy>(
        addr.isEmpty() ? fixed::soapEndpoint() : addr, fixed::soapNamespace(), options);
}

WebServiceFactory setWebServiceFactory(WebServiceFactory factory)
{
    QMutexLocker lock(&factoryMutex);
    WebServiceFactory previous = std::move(installedFactory());
    installedFactory() = std::move(factory);
    return previous;
}
