// The main of every test program: runs the test that its first argument
// names, with the rest of the arguments given to QtTest.
#include "support/test_main.h"

#include <cstdio>
#include <string_view>

int main(int argc, char* argv[]) {
  const auto& tests = tavrel::test::registeredTests();
  const tavrel::test::RegisteredTest* chosen = nullptr;
  if (argc > 1) {
    for (const auto& test : tests) {
      if (test.name == std::string_view(argv[1])) chosen = &test;
    }
  }
  // A program of one test takes QtTest's options alone.
  if (chosen == nullptr && tests.size() == 1) return tests.front().run(argc, argv);
  if (chosen == nullptr) {
    std::fprintf(stderr, "usage: %s <test> [QtTest options]\ntests:\n", argv[0]);
    for (const auto& test : tests) std::fprintf(stderr, "  %.*s\n", int(test.name.size()), test.name.data());
    return 2;
  }
  // QtTest reads the program's name first and its own options after it.
  argv[1] = argv[0];
  return chosen->run(argc - 1, argv + 1);
}
