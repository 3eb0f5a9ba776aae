#include "app/commandline.h"

#include "buildconfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace korvex {

void handleCommandLine(int& argc, char** argv) {
    // A core application only, so that --help works where no display is at hand.
    QCoreApplication probe(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvex"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(build::kVersion));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Korvex Client: chat on the Korvex chat server and browse the running "
                       "Trevane game servers."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(probe); // exits after --help, --version or an unknown option
}

} // namespace korvex
