/*
 * Builds the application object and returns run()'s result as exit code.
 */
#include "tools/help/ck6_help_openapp.h"

int main(int argc, char** argv)
{
    k6::CK6_help_openApp app(argc, argv);
    return app.run();
}
