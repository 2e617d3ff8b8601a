/*
 * Keeps one server object for a group of datasets, creating it on first use. Ownership is shared,
 * so a running call can keep its server alive after the connection lets go of it. Dataset calls go
 * through runCall, which marks the connection busy and uses the installed runner, if there is one.
 */
#include "data/TDCOMConnection.h"

#include <algorithm>

#include "data/ServerFactory_p.h"
#include "data/TClientDataSet.h"
#include "protocol/Errors.h"

namespace clientpick {

TDCOMConnection::TDCOMConnection(std::string name)
    : m_name(std::move(name))
{
}

TDCOMConnection::~TDCOMConnection()
{
    // Leaves no registered dataset pointing at a destroyed connection.
    for (TClientDataSet* dataSet : m_dataSets)
        dataSet->m_remoteServer = nullptr;
}

void TDCOMConnection::SetConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void TDCOMConnection::Open()
{
    if (Connected())
        return;
    if (m_serverGuid.empty() && m_serverName.empty())
        throw EDatabaseError("Cannot connect, " + m_name + " must contain a valid ServerName or ServerGUID");
    std::unique_ptr<IAppServer> server = detail::createRegisteredServer(m_serverGuid, m_serverName);
    if (m_wrapper)
        server = m_wrapper(std::move(server));
    // Stored last, so a throw from creation or the wrapper leaves the connection disconnected.
    m_server = std::move(server);
}

void TDCOMConnection::Close()
{
    m_server.reset();
}

IAppServer& TDCOMConnection::AppServer()
{
    return *sharedServer();
}

std::shared_ptr<IAppServer> TDCOMConnection::sharedServer()
{
    Open();
    return m_server;
}

void TDCOMConnection::SetAppServer(std::unique_ptr<IAppServer> server)
{
    m_server = std::move(server);
}

void TDCOMConnection::runCall(std::function<void()> call)
{
    m_calling = true;
    // Resets the flag on a throw too; otherwise one failed call would leave the connection busy.
    struct Done {
        bool& calling;
        ~Done() { calling = false; }
    } done { m_calling };
    if (!m_callRunner) {
        call();
        return;
    }
    const std::shared_ptr<IAppServer> server = m_server;
    m_callRunner(std::move(call), [this, server] {
        if (server)
            server->cancelCalls();
        // If the server was replaced during the call, the new one stays connected.
        if (m_server == server)
            m_server.reset();
    });
}

void TDCOMConnection::addDataSet(TClientDataSet* dataSet)
{
    m_dataSets.push_back(dataSet);
}

void TDCOMConnection::removeDataSet(TClientDataSet* dataSet)
{
    m_dataSets.erase(std::remove(m_dataSets.begin(), m_dataSets.end(), dataSet), m_dataSets.end());
}

} // namespace clientpick
