// Korvex: diagnostics for motorcycles with IAW engine control units.

#include "app/gui/startup.h"

int main(int argc, char* argv[]) {
  return korvex::RunKorvex(argc, argv);
}
