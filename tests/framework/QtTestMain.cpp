/*
 * Passes the command line to runWidgetTests and exits with its result.
 */
#include "tests/framework/QtTestRun.h"

int main(int argc, char** argv)
{
    return clientpick::testing::runWidgetTests(argc, argv);
}
