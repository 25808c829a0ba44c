/*
 * Constructs the application object and returns run()'s result as exit code.
 */
#include "server/app/ck6_serverapp.h"

int main(int argc, char** argv)
{
    k6::CK6_ServerApp app(argc, argv);
    return app.run();
}
