/*
 * Creates the Qt application object that arguments() needs, then returns runSyncProgram's exit
 * code.
 */
#include "sync/sync_program.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return k6::sync::runSyncProgram(QCoreApplication::arguments());
}
