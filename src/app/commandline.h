#pragma once
// The usual command line: --help and --version answer on standard output without opening a
// window (nor needing a display); an unknown option is an error on standard error. The client
// itself takes no options.

namespace korvex {

// Parses the command line; returns only when the client should start (else it exits).
void handleCommandLine(int& argc, char** argv);

} // namespace korvex
