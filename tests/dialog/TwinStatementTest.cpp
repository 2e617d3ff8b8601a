// The start-up sends its group statement twice, as "... Order by 1" for the field change and as
// "... ORDER BY 1" of its own, with the first group's member statements between them. Without the
// shared results the one-second reuse answers the second from the kept result: the statement runs
// once at the database, in process and over clientpick-server.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/dialog/DialogFixture.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/RecordingAppServer.h"
#include "tests/support/ServerProcess.h"

namespace clientpick::testing {
namespace {

bool isGroupStatement(const std::string& provider, const std::string& text)
{
    return provider == "DataSetProvider2" && text.find(" GROUP BY ") != std::string::npos;
}

const char* const kAddedCustomer = "Z000000001";

// Keeps the answer of every group statement and, right after the first, commits a customer of a
// group of its own: a group statement that runs again at the database sees it, one answered from
// the kept result does not.
class GroupAnswers : public IAppServer {
public:
    GroupAnswers(std::unique_ptr<IAppServer> inner, const DemoDatabase& database, std::vector<std::string>& answers)
        : m_inner(std::move(inner))
        , m_database(database)
        , m_answers(answers)
    {
    }

    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override
    {
        std::string answer
            = m_inner->AS_GetRecords(ProviderName, Count, RecsOut, Options, CommandText, Params, OwnerData);
        if (isGroupStatement(ProviderName, CommandText)) {
            m_answers.push_back(answer);
            if (m_answers.size() == 1)
                m_database.execute(std::string("INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('") + kAddedCustomer
                    + "', 'added')");
        }
        return answer;
    }

private:
    std::unique_ptr<IAppServer> m_inner;
    const DemoDatabase& m_database;
    std::vector<std::string>& m_answers;
};

class TwinGroupStatement : public DialogTest {
protected:
    void TearDown() override
    {
        database().execute(std::string("DELETE FROM CUSTOMER WHERE CUST_ID = '") + kAddedCustomer + "'");
        DialogTest::TearDown();
    }
};

// With the reuse off the second group statement runs and sees the customer added after the first:
// the check tells a statement run twice from one run once.
TEST_F(TwinGroupStatement, runsOnceInProcessAndTwiceOnlyWithTheReuseOff)
{
    struct Case {
        const char* registration;
        bool runsOnce;
    };
    for (const Case& c : { Case { "", true }, Case { "ResultReuse=0\n", false } }) {
        registerInprocServer(folder() + "/config", database().path(), c.registration);
        std::vector<std::string> answers;
        TFormClientPick::SetServerWrapper([&answers](std::unique_ptr<IAppServer> inner) {
            return std::make_unique<GroupAnswers>(
                std::make_unique<RecordingAppServer>(std::move(inner)), database(), answers);
        });
        createDialog().reset();
        database().execute(std::string("DELETE FROM CUSTOMER WHERE CUST_ID = '") + kAddedCustomer + "'");

        ASSERT_EQ(answers.size(), 2u) << c.registration;
        EXPECT_EQ(answers[0] == answers[1], c.runsOnce) << c.registration;
    }
}

// Over the server the statement log says where each answer came from.
TEST_F(TwinGroupStatement, runsOnceOverTheServerAsItsStatementLogShows)
{
    const std::string log = folder() + "/statements.log";
    ServerProcess server(database().path(), { "--log-statements", log, "--result-cache-bytes", "0" });
    ASSERT_GT(server.port(), 0) << "clientpick-server did not start";
    registerRemoteServer(folder() + "/config", server.address());

    createDialog().reset();
    server.stop();

    std::vector<std::string> groupSources;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t from = line.find(" from=");
        if (from == std::string::npos || line.find(" DataSetProvider2 ") == std::string::npos
            || line.find(" GROUP BY ") == std::string::npos)
            continue;
        groupSources.push_back(line.substr(from + 6, line.find(' ', from + 6) - from - 6));
    }
    EXPECT_EQ(groupSources, (std::vector<std::string> { "database", "reuse" }));
}

} // namespace
} // namespace clientpick::testing
