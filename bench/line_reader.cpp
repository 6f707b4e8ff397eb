// The floor of a whole-process replay: a program that merely reads the
// input's lines, as the replay reads them, and counts them.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1]);
  if (!in) return 2;
  std::string line;
  long lines = 0;
  while (std::getline(in, line)) ++lines;
  std::printf("%ld\n", lines);
  return 0;
}
