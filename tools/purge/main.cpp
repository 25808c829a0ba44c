/*
 * Returns the application object's run result as the process exit status.
 */
#include "tools/purge/cspaceguard_app.h"

int main(int argc, char** argv)
{
    k6::purge::CSpaceguardApp app(argc, argv);
    return app.run();
}
