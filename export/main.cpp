/*
 * Hands the command line to the application object and returns its result as the exit code.
 */
#include "export/ck6_cmd_procapp.h"

int main(int argc, char** argv)
{
    k6::cmdproc::CK6_cmd_procApp app(argc, argv);
    return app.run();
}
