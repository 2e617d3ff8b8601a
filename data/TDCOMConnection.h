#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/IAppServer.h"

namespace clientpick {

class TClientDataSet;

// The connection to the application server. Connecting finds the server's class through the class
// registration (clientpick/classes.ini in $XDG_CONFIG_HOME, then in each folder of
// $XDG_CONFIG_DIRS; the first file that holds the class wins): a section named after ServerGUID
// (or, only when ServerGUID is empty, the section whose ProgID is ServerName) with either
//   InprocServer=<path of a provider module>   loaded with dlopen; every key of the section is
//                                              handed to the module's create()
//   RemoteServer=<http:// or https:// address> clientpick-server over HTTP; TokenFile (a file
//                                              holding the bearer token), Timeout (seconds to wait
//                                              for an answer, default 30), ConnectTimeout (seconds,
//                                              default 10)
// Errors: "Cannot connect, %s must contain a valid ServerName or ServerGUID" (EDatabaseError, the
// component name in place of %s) when both are empty; "Class not registered" (EServerError) when no
// file holds the class; EServerError with a clear text when the module cannot be loaded or the
// server cannot be reached. Every call blocks the calling thread, bounded by the timeouts.
//
// One call at a time: while a call of the datasets runs (through the call runner, which may keep
// the windows alive meanwhile), the connection is Busy() and the datasets refuse every operation
// that would start another or change what the running one works for. The call holds its own share
// of the server object, so Close or a new server object meanwhile never pulls it from under it.
class TDCOMConnection {
public:
    // Builds the server object around the one that connecting created (a recording decorator, say).
    using ServerWrapper = std::function<std::unique_ptr<IAppServer>(std::unique_ptr<IAppServer>)>;

    // name is the component name, e.g. "DCOMConnection1".
    explicit TDCOMConnection(std::string name);
    // Releases the server object (unloading an in-process module); datasets that use the
    // connection are left with none.
    ~TDCOMConnection();
    TDCOMConnection(const TDCOMConnection&) = delete;
    TDCOMConnection& operator=(const TDCOMConnection&) = delete;

    // The component name.
    const std::string& Name() const { return m_name; }
    // The server's class identifier in registry form ("{8D4C1F2A-...}"); used for the next connect.
    const std::string& ServerGUID() const { return m_serverGuid; }
    void SetServerGUID(const std::string& guid) { m_serverGuid = guid; }
    // The server's program identifier ("ClientPick.CustomerServer"); used only when ServerGUID is
    // empty.
    const std::string& ServerName() const { return m_serverName; }
    void SetServerName(const std::string& name) { m_serverName = name; }

    // True while a server object exists.
    bool Connected() const { return m_server != nullptr; }
    // True while a call of the datasets to the server runs.
    bool Busy() const { return m_calling; }
    // Open (true) or Close (false); the same value does nothing.
    void SetConnected(bool connected);
    // Creates the server object through the class registration; does nothing when connected.
    void Open();
    // Releases the server object; does nothing when not connected.
    void Close();

    // The server's provider interface; connects first when not connected.
    IAppServer& AppServer();
    // Connects to the given server object instead of one found through the registration (tests, and
    // hosts that bring their own); releases any previous one. A null object disconnects.
    void SetAppServer(std::unique_ptr<IAppServer> server);
    // Applied to every server object created by Open, until changed; empty for none.
    void SetServerWrapper(ServerWrapper wrapper) { m_wrapper = std::move(wrapper); }

    // Runs one call of the datasets to the server object (AS_GetRecords). `call` owns everything it
    // touches (its share of the server object, its request, its answer), so it may run on another
    // thread and may outlive the operation that started it. The runner either runs it to its end and
    // passes its exception on, or abandons it: it calls `abandon` on the calling thread (which makes
    // the server object give the call up and lets the connection go of it: the next call connects
    // anew) and throws without waiting; the call's late answer then goes nowhere. A user interface
    // installs one that keeps its windows painted, shows what it waits for and lets the operator
    // end the wait; the data layer knows nothing of it.
    using CallRunner = std::function<void(std::function<void()> call, const std::function<void()>& abandon)>;
    // Installs the runner of every later call; empty (the default) runs each call at once.
    void SetCallRunner(CallRunner runner) { m_callRunner = std::move(runner); }

private:
    friend class TClientDataSet;

    void addDataSet(TClientDataSet* dataSet);
    // The server object, shared with the call that uses it; connects first when not connected.
    std::shared_ptr<IAppServer> sharedServer();
    // Runs call through the runner, Busy() meanwhile.
    void runCall(std::function<void()> call);
    void removeDataSet(TClientDataSet* dataSet);

    std::string m_name;
    std::string m_serverGuid;
    std::string m_serverName;
    std::shared_ptr<IAppServer> m_server;
    ServerWrapper m_wrapper;
    CallRunner m_callRunner;
    std::vector<TClientDataSet*> m_dataSets;
    bool m_calling = false;
};

} // namespace clientpick
